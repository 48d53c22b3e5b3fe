/*
 * Answers system and processor questions. The operating system is described by fixed values, and
 * ClassifyWindowsVersion maps any description to a TWindowsVersion. SystemFacts and the
 * no-argument ClassifyWindowsVersion fill process-wide results once under call_once, using sysconf
 * for page size and processor count. IdentifyProcessor runs TIdentifier over a cpuid query passed
 * in as a function, so any source of register values can drive it. TIdentifier reads leaf 0 for
 * the vendor and leaf 1 for the signature and features, then the extended leaves for the brand, L2
 * and address sizes. It then fills caches per maker from the leaf-2 descriptor table, leaf 4 or
 * the extended cache leaves, and falls back to a name chosen by family and model.
 */
#include "menus/SysInfo.h"

#include "platform/base/Text.h"

#include <cstring>
#include <iterator>
#include <string_view>
#include <mutex>
#include <unistd.h>

// Fixed values, not read from the host. Through the major-6 case below, version 6.1 on a
// workstation classifies as wvWin7. ServicePack, ServerR2 and the kernel fields keep their
// defaults.
TOSVersionDescription PlatformVersionDescription() {
    TOSVersionDescription d;
    d.PlatformId = VER_PLATFORM_WIN32_NT;
    d.MajorVersion = 6;
    d.MinorVersion = 1;
    d.BuildNumber = 7601;
    d.ProductType = VER_NT_WORKSTATION;
    d.NativeX86 = false;
    return d;
}

// On the 9x platform, the trimmed service-pack text separates releases: minor version 10 with
// ServicePack " A " becomes "A", giving wvWin98SE. A minor version above 90 matches nothing and
// gives wvUnknown. On NT, major version 4 accepts any minor version, and major 7 and above is
// unknown.
TWindowsVersion ClassifyWindowsVersion(const TOSVersionDescription& d) {
    const std::string service = Trim(d.ServicePack);
    if (d.PlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (d.MinorVersion == 90 || (d.KernelMajor == 4 && d.KernelMinor == 90)) return wvWinME;
        if (d.MinorVersion < 10) return service == "B" || service == "C" ? wvWin95OSR2 : wvWin95;
        if (d.MinorVersion < 90) return service == "A" || service == "B" ? wvWin98SE : wvWin98;
        return wvUnknown;
    }
    if (d.PlatformId != VER_PLATFORM_WIN32_NT) return wvUnknown;
    const bool workstation = d.ProductType == VER_NT_WORKSTATION;
    switch (d.MajorVersion) {
    case 3:
        if (d.MinorVersion == 1) return wvWinNT31;
        if (d.MinorVersion == 5) return wvWinNT35;
        if (d.MinorVersion == 51) return wvWinNT351;
        return wvUnknown;
    case 4:
        return wvWinNT4;
    case 5:
        if (d.MinorVersion == 0) return wvWin2000;
        if (d.MinorVersion == 1) return wvWinXP;
        // Checked in this order: a workstation that is not native x86 is wvWinXP64 even if
        // ServerR2 is set. Only then does ServerR2 separate wvWin2003R2 from wvWin2003.
        if (d.MinorVersion == 2) {
            if (!d.NativeX86 && workstation) return wvWinXP64;
            if (d.ServerR2) return wvWin2003R2;
            return wvWin2003;
        }
        return wvUnknown;
    case 6:
        if (d.MinorVersion == 0) return workstation ? wvWinVista : wvWinServer2008;
        if (d.MinorVersion == 1) return workstation ? wvWin7 : wvWinServer2008R2;
        return wvUnknown;
    default:
        return wvUnknown;
    }
}

namespace {

// GFacts and GVersion are written only inside FillFacts under GFactsOnce. Readers reach them only
// after InitSysInfo, so call_once orders the writes before every read.
TSystemFacts GFacts;
TWindowsVersion GVersion = wvUnknown;
std::once_flag GFactsOnce;

// Builds the facts in a local and assigns them once at the end. A failed sysconf (result -1) falls
// back to a 4096-byte page or one processor, and the allocation granularity is taken to equal the
// page size.
void FillFacts() {
    const TOSVersionDescription d = PlatformVersionDescription();
    TSystemFacts f;
    const long page = sysconf(_SC_PAGESIZE);
    f.PageSize = page > 0 ? std::uint32_t(page) : 4096;
    f.AllocationGranularity = f.PageSize;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    f.ProcessorCount = cpus > 0 ? std::uint32_t(cpus) : 1;
    f.IsWinNT = d.PlatformId == VER_PLATFORM_WIN32_NT;
    // The kernel library's own version is only consulted on the 9x family.
    f.KernelProductVersion = f.IsWinNT ? 0 : (d.KernelMajor << 16 | d.KernelMinor);
    GVersion = ClassifyWindowsVersion(d);
    // Exactly one IsVersion entry is set, indexed by the classified enum value.
    f.IsVersion[GVersion] = true;
    // IsWinNT3 covers all three 3.x releases, while IsWinNT35 is set only for wvWinNT351.
    f.IsWinNT3 = GVersion == wvWinNT31 || GVersion == wvWinNT35 || GVersion == wvWinNT351;
    f.IsWinNT35 = GVersion == wvWinNT351;
    GFacts = f;
}

} // namespace

void InitSysInfo() {
    std::call_once(GFactsOnce, FillFacts);
}

const TSystemFacts& SystemFacts() {
    InitSysInfo();
    return GFacts;
}

TWindowsVersion ClassifyWindowsVersion() {
    InitSysInfo();
    return GVersion;
}

// ---------------------------------------------------------------------------
// Processor identification

namespace {

// Base of the extended leaf range. The top leaf reported there counts only if it lies within
// base..base+0xFF; otherwise the range is treated as absent.
constexpr std::uint32_t ExtBase = 0x80000000u;
constexpr std::uint32_t CentaurBase = 0xC0000000u;

using enum TCacheKind;

// Associativity of a fully associative cache or TLB; 0 where the maker's
// table gives none.
constexpr std::uint8_t Full = 0xFF;

// Every row of the processor maker's published leaf-2 descriptor table:
// caches (sizes in KB, added up per level), TLBs (entries), trace caches
// (thousands of micro-operations), prefetch sizes (bytes) and the
// descriptors that only tell where to look instead.
constexpr TCacheDescriptor CacheDescriptorRows[] = {
    {0x01, ckTLB, 32, 4, 0, 0},        {0x02, ckTLB, 2, Full, 0, 0},
    {0x03, ckTLB, 64, 4, 0, 0},        {0x04, ckTLB, 8, 4, 0, 0},
    {0x05, ckTLB, 32, 4, 0, 0},        {0x06, ckL1Code, 8, 4, 32, 0},
    {0x08, ckL1Code, 16, 4, 32, 0},    {0x09, ckL1Code, 32, 4, 64, 0},
    {0x0A, ckL1Data, 8, 2, 32, 0},     {0x0B, ckTLB, 4, 4, 0, 0},
    {0x0C, ckL1Data, 16, 4, 32, 0},    {0x0D, ckL1Data, 16, 4, 64, 0},
    {0x0E, ckL1Data, 24, 6, 64, 0},    {0x1D, ckL2, 128, 2, 64, 0},
    {0x21, ckL2, 256, 8, 64, 0},       {0x22, ckL3, 512, 4, 64, 2},
    {0x23, ckL3, 1024, 8, 64, 2},      {0x24, ckL2, 1024, 16, 64, 0},
    {0x25, ckL3, 2048, 8, 64, 2},      {0x29, ckL3, 4096, 8, 64, 2},
    {0x2C, ckL1Data, 32, 8, 64, 0},    {0x30, ckL1Code, 32, 8, 64, 0},
    {0x39, ckL2, 128, 4, 64, 2},       {0x3A, ckL2, 192, 6, 64, 2},
    {0x3B, ckL2, 128, 2, 64, 2},       {0x3C, ckL2, 256, 4, 64, 2},
    {0x3D, ckL2, 384, 6, 64, 2},       {0x3E, ckL2, 512, 4, 64, 2},
    {0x40, ckNoCache, 0, 0, 0, 0},     {0x41, ckL2, 128, 4, 32, 0},
    {0x42, ckL2, 256, 4, 32, 0},       {0x43, ckL2, 512, 4, 32, 0},
    {0x44, ckL2, 1024, 4, 32, 0},      {0x45, ckL2, 2048, 4, 32, 0},
    {0x46, ckL3, 4096, 4, 64, 0},      {0x47, ckL3, 8192, 8, 64, 0},
    {0x48, ckL2, 3072, 12, 64, 0},     {0x49, ckL2, 4096, 16, 64, 0},
    {0x4A, ckL3, 6144, 12, 64, 0},     {0x4B, ckL3, 8192, 16, 64, 0},
    {0x4C, ckL3, 12288, 12, 64, 0},    {0x4D, ckL3, 16384, 16, 64, 0},
    {0x4E, ckL2, 6144, 24, 64, 0},     {0x4F, ckTLB, 32, 0, 0, 0},
    {0x50, ckTLB, 64, 0, 0, 0},        {0x51, ckTLB, 128, 0, 0, 0},
    {0x52, ckTLB, 256, 0, 0, 0},       {0x55, ckTLB, 7, Full, 0, 0},
    {0x56, ckTLB, 16, 4, 0, 0},        {0x57, ckTLB, 16, 4, 0, 0},
    {0x59, ckTLB, 16, Full, 0, 0},     {0x5A, ckTLB, 32, 4, 0, 0},
    {0x5B, ckTLB, 64, 0, 0, 0},        {0x5C, ckTLB, 128, 0, 0, 0},
    {0x5D, ckTLB, 256, 0, 0, 0},       {0x60, ckL1Data, 16, 8, 64, 0},
    {0x61, ckTLB, 48, Full, 0, 0},     {0x63, ckTLB, 32, 4, 0, 0},
    {0x64, ckTLB, 512, 4, 0, 0},       {0x66, ckL1Data, 8, 4, 64, 0},
    {0x67, ckL1Data, 16, 4, 64, 0},    {0x68, ckL1Data, 32, 4, 64, 0},
    {0x6A, ckTLB, 64, 8, 0, 0},        {0x6B, ckTLB, 256, 8, 0, 0},
    {0x6C, ckTLB, 128, 8, 0, 0},       {0x6D, ckTLB, 16, Full, 0, 0},
    {0x70, ckTraceCache, 12, 8, 0, 0}, {0x71, ckTraceCache, 16, 8, 0, 0},
    {0x72, ckTraceCache, 32, 8, 0, 0}, {0x73, ckTraceCache, 64, 8, 0, 0},
    {0x76, ckTLB, 8, Full, 0, 0},      {0x78, ckL2, 1024, 4, 64, 0},
    {0x79, ckL2, 128, 8, 64, 2},       {0x7A, ckL2, 256, 8, 64, 2},
    {0x7B, ckL2, 512, 8, 64, 2},       {0x7C, ckL2, 1024, 8, 64, 2},
    {0x7D, ckL2, 2048, 8, 64, 0},      {0x7F, ckL2, 512, 2, 64, 0},
    {0x80, ckL2, 512, 8, 64, 0},       {0x82, ckL2, 256, 8, 32, 0},
    {0x83, ckL2, 512, 8, 32, 0},       {0x84, ckL2, 1024, 8, 32, 0},
    {0x85, ckL2, 2048, 8, 32, 0},      {0x86, ckL2, 512, 4, 64, 0},
    {0x87, ckL2, 1024, 8, 64, 0},      {0xA0, ckTLB, 32, Full, 0, 0},
    {0xB0, ckTLB, 128, 4, 0, 0},       {0xB1, ckTLB, 8, 4, 0, 0},
    {0xB2, ckTLB, 64, 4, 0, 0},        {0xB3, ckTLB, 128, 4, 0, 0},
    {0xB4, ckTLB, 256, 4, 0, 0},       {0xB5, ckTLB, 64, 8, 0, 0},
    {0xB6, ckTLB, 128, 8, 0, 0},       {0xBA, ckTLB, 64, 4, 0, 0},
    {0xC0, ckTLB, 8, 4, 0, 0},         {0xC1, ckTLB, 1024, 8, 0, 0},
    {0xC2, ckTLB, 16, 4, 0, 0},        {0xC3, ckTLB, 1536, 6, 0, 0},
    {0xC4, ckTLB, 32, 4, 0, 0},        {0xCA, ckTLB, 512, 4, 0, 0},
    {0xD0, ckL3, 512, 4, 64, 0},       {0xD1, ckL3, 1024, 4, 64, 0},
    {0xD2, ckL3, 2048, 4, 64, 0},      {0xD6, ckL3, 1024, 8, 64, 0},
    {0xD7, ckL3, 2048, 8, 64, 0},      {0xD8, ckL3, 4096, 8, 64, 0},
    {0xDC, ckL3, 1536, 12, 64, 0},     {0xDD, ckL3, 3072, 12, 64, 0},
    {0xDE, ckL3, 6144, 12, 64, 0},     {0xE2, ckL3, 2048, 16, 64, 0},
    {0xE3, ckL3, 4096, 16, 64, 0},     {0xE4, ckL3, 8192, 16, 64, 0},
    {0xEA, ckL3, 12288, 24, 64, 0},    {0xEB, ckL3, 18432, 24, 64, 0},
    {0xEC, ckL3, 24576, 24, 64, 0},    {0xF0, ckPrefetch, 64, 0, 0, 0},
    {0xF1, ckPrefetch, 128, 0, 0, 0},  {0xFE, ckNoCache, 0, 0, 0, 0},
    {0xFF, ckNoCache, 0, 0, 0, 0},
};

// Descriptor 0xFF: the sizes are in the deterministic cache leaf 4 instead.
constexpr std::uint8_t DescriptorUseLeaf4 = 0xFF;
// Descriptor 0x49 is the third level on one processor (family 15, model 6)
// and the second everywhere else.
constexpr std::uint8_t DescriptorL2OrL3 = 0x49;

// The five vendor texts back to back, 12 characters each, and what each
// stands for.
constexpr std::string_view VendorIds =
    "GenuineIntelAuthenticAMDCyrixInsteadCentaurHaulsGenuineTMx86";
// Row i of Vendors belongs to characters 12i to 12i+11 of VendorIds, so the two must keep the same
// order. Five rows cover all 60 characters.
struct TVendorRow {
    TCpuVendor Vendor;
    const char* Name;
};
constexpr TVendorRow Vendors[] = {
    {cvIntel, "Intel"},         {cvAMD, "AMD"}, {cvCyrix, "Cyrix"}, {cvVia, "Via"},
    {cvTransmeta, "Transmeta"},
};

// Copies the register's four bytes in host memory order. Run joins EBX, EDX and ECX in that order
// for the identity text.
std::string RegisterText(std::uint32_t r) {
    char text[4];
    std::memcpy(text, &r, 4);
    return std::string(text, 4);
}

// The associativity field of the extended cache leaves.
std::uint32_t DecodeL2Associativity(std::uint32_t field) {
    // Field 6 gives 8 ways, field 15 gives 0xFF (Full), and field 3 gives 0. Masking the field
    // with 15 keeps every index within the 16 entries.
    static constexpr std::uint8_t Ways[16] = {0,  1, 2,  0,  4,  0,  8,   0,
                                              16, 0, 32, 48, 64, 96, 128, 0xFF};
    return Ways[field & 15];
}

// Holds references to the query and to the result; Run fills the result once per object. FMaxLeaf
// and FMaxExtLeaf keep every later query within the leaves the processor reports.
class TIdentifier {
public:
    TIdentifier(const TCpuidFunction& cpuid, TCpuInfo& info) : FCpuid(cpuid), FInfo(info) {}

    void Run() {
        const TCpuidRegs leaf0 = FCpuid(0, 0);
        FMaxLeaf = leaf0.EAX;
        FInfo.VendorIdString =
            RegisterText(leaf0.EBX) + RegisterText(leaf0.EDX) + RegisterText(leaf0.ECX);
        // The loop does not stop at a match, but no two 12-character slices are equal, so at most
        // one row matches.
        for (std::size_t i = 0; i < std::size(Vendors); ++i)
            if (VendorIds.substr(i * 12, 12) == FInfo.VendorIdString) {
                FInfo.Vendor = Vendors[i].Vendor;
                FInfo.VendorName = Vendors[i].Name;
            }
        // Runs after the vendor is known, because leaf 1's EBX fields are kept only for cvIntel
        // and cvAMD. It runs before the unknown-vendor exit, so even an unknown maker keeps its
        // signature and feature bits.
        DecodeLeaf1();
        if (FInfo.Vendor == cvUnknown) {
            // Nothing beyond leaf 1 is known to mean the same on an unknown
            // maker's processor.
            FInfo.VendorIdString = FInfo.VendorName = FInfo.CpuName = "Unknown";
            return;
        }
        const TCpuidRegs ext = FCpuid(ExtBase, 0);
        // A top extended leaf outside the range (for example 2) is stored as 0, so HasExtLeaf
        // refuses every extended leaf.
        FMaxExtLeaf = ext.EAX >= ExtBase && ext.EAX < ExtBase + 0x100 ? ext.EAX : 0;
        DecodeExtended();
        switch (FInfo.Vendor) {
        case cvIntel:
            IntelCaches();
            break;
        case cvAMD:
            Level1FromExtendedLeaf();
            AmdLevel3();
            break;
        case cvVia:
            Level1FromExtendedLeaf();
            CentaurLeaves();
            break;
        default: // Cyrix and Transmeta
            Level1FromExtendedLeaf();
            break;
        }
        // Used only when the brand string was missing or came out empty after trimming.
        if (FInfo.CpuName.empty()) FInfo.CpuName = NameByModel();
    }

private:
    bool HasLeaf(std::uint32_t leaf) const { return leaf <= FMaxLeaf; }
    // Zero means the processor has no usable extended leaves.
    bool HasExtLeaf(std::uint32_t leaf) const { return FMaxExtLeaf != 0 && leaf <= FMaxExtLeaf; }

    // EAX 0x000306A9 gives stepping 9, model 0xA, family 6, type 0, extended model 3 and extended
    // family 0. The base and extended parts are stored separately, never combined, so NameByModel
    // and the 0x49 test see only the base fields.
    void DecodeSignature(std::uint32_t eax) {
        FInfo.Stepping = eax & 15;
        FInfo.Model = (eax >> 4) & 15;
        FInfo.Family = (eax >> 8) & 15;
        FInfo.Type = (eax >> 12) & 3;
        FInfo.ExtendedModel = (eax >> 16) & 15;
        FInfo.ExtendedFamily = (eax >> 20) & 0xFF;
    }

    void DecodeLeaf1() {
        if (!HasLeaf(1)) return;
        const TCpuidRegs r = FCpuid(1, 0);
        DecodeSignature(r.EAX);
        FInfo.Features = r.EDX;
        FInfo.ExFeatures = r.ECX;
        if (FInfo.Vendor == cvIntel || FInfo.Vendor == cvAMD) {
            FInfo.BrandIndex = r.EBX & 0xFF;
            FInfo.ClflushLineSize = (r.EBX >> 8) & 0xFF;
            FInfo.ApicId = r.EBX >> 24;
            // The logical count is read only when the HTT feature bit is set; a reported 0 is
            // stored as 1.
            if (r.EDX & CPUID_FEATURE_HTT) {
                const std::uint32_t logical = (r.EBX >> 16) & 0xFF;
                FInfo.LogicalCore = logical ? logical : 1;
            }
        }
        if (FInfo.Vendor == cvIntel && HasLeaf(4))
            FInfo.PhysicalCore = (FCpuid(4, 0).EAX >> 26) + 1;
    }

    void DecodeExtended() {
        if (HasExtLeaf(ExtBase + 1)) {
            const TCpuidRegs r = FCpuid(ExtBase + 1, 0);
            FInfo.ExtFeatures = r.EDX;
            FInfo.ExtFeaturesEcx = r.ECX;
            // These makers give the signature of their own family here.
            if ((FInfo.Vendor == cvAMD || FInfo.Vendor == cvCyrix) && r.EAX != 0)
                DecodeSignature(r.EAX);
        }
        if (HasExtLeaf(ExtBase + 4)) {
            std::string brand;
            for (std::uint32_t leaf = ExtBase + 2; leaf <= ExtBase + 4; ++leaf) {
                const TCpuidRegs r = FCpuid(leaf, 0);
                brand += RegisterText(r.EAX) + RegisterText(r.EBX) + RegisterText(r.ECX) +
                         RegisterText(r.EDX);
            }
            // If all 48 bytes are nonzero, strlen still stops at 48 because c_str adds a
            // terminator.
            brand.resize(std::strlen(brand.c_str())); // the text ends at its first zero
            FInfo.CpuName = Trim(brand);
        }
        if (HasExtLeaf(ExtBase + 6)) {
            const std::uint32_t ecx = FCpuid(ExtBase + 6, 0).ECX;
            // A size field of zero leaves L2Cache untouched. ECX 0x02006140 gives 512 KB,
            // associativity field 6 (8 ways) and 64-byte lines.
            if (ecx >> 16)
                FInfo.L2Cache = {ecx >> 16, DecodeL2Associativity((ecx >> 12) & 15), ecx & 0xFF};
        }
        if (HasExtLeaf(ExtBase + 8)) {
            const std::uint32_t eax = FCpuid(ExtBase + 8, 0).EAX;
            FInfo.PhysicalAddressBits = eax & 0xFF;
            FInfo.VirtualAddressBits = (eax >> 8) & 0xFF;
        }
    }

    void IntelCaches() {
        // Recorded before decoding, so an L2 found in the extended leaf takes precedence over both
        // the descriptors and leaf 4.
        const bool l2FromExtended = FInfo.L2Cache.SizeKB != 0;
        TCacheInfo l2;
        bool useLeaf4 = false;
        if (HasLeaf(2)) {
            const TCpuidRegs r = FCpuid(2, 0);
            const std::uint32_t regs[4] = {r.EAX, r.EBX, r.ECX, r.EDX};
            for (int i = 0; i < 4; ++i) {
                // A register with its top bit set holds no descriptors.
                const std::uint32_t v = regs[i] & 0x80000000u ? 0 : regs[i];
                for (int b = 0; b < 4; ++b)
                    FInfo.CacheDescriptors[i * 4 + b] = std::uint8_t(v >> (8 * b));
            }
            FInfo.CacheDescriptors[0] = 0; // the low byte of EAX is the repeat count
            // Sizes of the same level are added up, while ways and line size come from the last
            // descriptor of that level. Two L2 descriptors of 256 and 512 KB give 768 KB.
            // Descriptors that are not caches (TLBs, trace caches, prefetch and the no-cache rows,
            // including 0xFF) only pass through the leaf-4 test.
            for (std::uint8_t code : FInfo.CacheDescriptors) {
                if (code == DescriptorUseLeaf4) useLeaf4 = true;
                const TCacheDescriptor* d = code ? FindCacheDescriptor(code) : nullptr;
                if (!d) continue;
                TCacheKind kind = d->Kind;
                if (code == DescriptorL2OrL3 && FInfo.Family == 15 && FInfo.Model == 6) kind = ckL3;
                TCacheInfo* target = kind == ckL1Code   ? &FInfo.L1CodeCache
                                     : kind == ckL1Data ? &FInfo.L1DataCache
                                     : kind == ckL2     ? &l2
                                     : kind == ckL3     ? &FInfo.L3Cache
                                                        : nullptr; // not a cache
                if (!target) continue;
                target->SizeKB += d->Size;
                target->Associativity = d->Ways;
                target->LineSize = d->LineSize;
                if (kind == ckL3) FInfo.L3LinesPerSector = d->LinesPerSector;
            }
        }
        // Leaf 4 overwrites whatever the descriptors gave for each level it lists.
        if (useLeaf4 && HasLeaf(4)) DeterministicCaches(l2);
        if (!l2FromExtended) FInfo.L2Cache = l2;
    }

    void DeterministicCaches(TCacheInfo& l2) {
        // At most 16 subleaves are read. A type of 0 ends the list earlier, and a later subleaf
        // for the same level overwrites an earlier one.
        for (std::uint32_t sub = 0; sub < 16; ++sub) {
            const TCpuidRegs r = FCpuid(4, sub);
            const std::uint32_t type = r.EAX & 31; // 0 ends the list
            if (type == 0) break;
            const std::uint32_t level = (r.EAX >> 5) & 7;
            // Every field is stored as its value minus one. EBX giving 8 ways, 1 partition and
            // 64-byte lines, with ECX 63 (64 sets), yields 8 × 1 × 64 × 64 / 1024 = 32 KB,
            // computed in 64 bits so the product cannot overflow.
            const std::uint64_t ways = (r.EBX >> 22) + 1, partitions = ((r.EBX >> 12) & 0x3FF) + 1;
            const std::uint64_t line = (r.EBX & 0xFFF) + 1, sets = std::uint64_t(r.ECX) + 1;
            const TCacheInfo cache{std::uint32_t(ways * partitions * line * sets / 1024),
                                   std::uint32_t(ways), std::uint32_t(line)};
            // At level 1, only type 1 (data) and type 2 (code) are kept; any other type at that
            // level is dropped. Levels 2 and 3 take every type.
            if (level == 1 && type == 1) FInfo.L1DataCache = cache;
            if (level == 1 && type == 2) FInfo.L1CodeCache = cache;
            if (level == 2) l2 = cache;
            if (level == 3) FInfo.L3Cache = cache;
        }
    }

    // The first-level caches of leaf 0x80000005, which every maker but one
    // lays out alike: data (or unified) cache in ECX, code cache in EDX, each
    // size in KB, ways and line size from the top byte down.
    void Level1FromExtendedLeaf() {
        // Without the leaf, the first-level caches keep their defaults. ECX 0x40020140 would give
        // a 64 KB, 2-way cache with 64-byte lines.
        if (!HasExtLeaf(ExtBase + 5)) return;
        const TCpuidRegs r = FCpuid(ExtBase + 5, 0);
        FInfo.L1DataCache = {r.ECX >> 24, (r.ECX >> 16) & 0xFF, r.ECX & 0xFF};
        FInfo.L1CodeCache = {r.EDX >> 24, (r.EDX >> 16) & 0xFF, r.EDX & 0xFF};
    }

    void AmdLevel3() {
        if (HasExtLeaf(ExtBase + 6)) {
            const std::uint32_t edx = FCpuid(ExtBase + 6, 0).EDX;
            // EDX bits 18 and up count 512 KB units, so a field of 4 gives 2048 KB. A zero field
            // leaves L3Cache untouched.
            if (edx >> 18)
                FInfo.L3Cache = {(edx >> 18) * 512, DecodeL2Associativity((edx >> 12) & 15),
                                 edx & 0xFF};
        }
    }

    void CentaurLeaves() {
        // Reads a separate leaf range starting at CentaurBase, with the same range check as the
        // extended leaves before leaf CentaurBase + 1 is read.
        const std::uint32_t max = FCpuid(CentaurBase, 0).EAX;
        if (max >= CentaurBase + 1 && max < CentaurBase + 0x100)
            FInfo.CentaurFeatures = FCpuid(CentaurBase + 1, 0).EDX;
    }

    // Chooses by base family and model only. For each maker, anything not listed falls back to
    // that maker's plain name, and cvTransmeta gives one name for every model. Under cvAMD, family
    // 5 with model 6 or 7 builds its text with the model number appended.
    std::string NameByModel() const {
        const std::uint32_t f = FInfo.Family, m = FInfo.Model;
        switch (FInfo.Vendor) {
        case cvIntel:
            if (f == 4) {
                switch (m) {
                case 0:
                case 1:
                    return "Intel 486DX Processor";
                case 2:
                    return "Intel 486SX Processor";
                case 3:
                    return "Intel DX2 Processor";
                case 5:
                    return "Intel SX2 Processor";
                case 7:
                    return "Write-Back Enhanced Intel DX2 Processor";
                case 8:
                    return "Intel DX4 Processor";
                default:
                    return "Intel 486 Processor";
                }
            }
            if (f == 5) return m == 4 || m == 8 ? "Pentium MMX" : "Pentium";
            if (f == 6) {
                if (m == 1) return "Pentium Pro";
                if (m == 3 || m == 5) return "Pentium II";
                if (m == 6) return "Celeron";
                if (m >= 7 && m <= 11) return "Pentium III";
                return "Intel P6 family";
            }
            if (f == 15) return "Pentium 4";
            return "Intel";
        case cvAMD:
            if (f == 5 && m <= 3) return "AMD-K5 (Model " + std::to_string(m) + ")";
            if (f == 5 && (m == 6 || m == 7)) return "AMD-K6 (Model " + std::to_string(m) + ")";
            if (f == 5 && m == 8) return "AMD-K6-2 (Model 8)";
            if (f == 5 && m == 9) return "AMD-K6-III (Model 9)";
            if (f == 6) return "AMD Athlon";
            if (f == 15) return "AMD Athlon 64";
            return "AMD";
        case cvCyrix:
            if (f == 4 && m == 4) return "Cyrix MediaGX";
            if (f == 5 && m == 2) return "Cyrix 6x86";
            if (f == 5 && m == 4) return "Cyrix GXm";
            if (f == 6) return "6x86MX";
            return "Cyrix";
        case cvVia:
            if (f == 5 && m == 4) return "WinChip C6";
            if (f == 5 && m == 8) return "WinChip 2";
            if (f == 5 && m == 9) return "WinChip 3";
            if (f == 6) return "C3";
            return "Via";
        case cvTransmeta:
            return "Crusoe";
        default:
            return "Unknown";
        }
    }

    // A reference only: the query function must outlive the TIdentifier, which IdentifyProcessor
    // guarantees by running a temporary within the call.
    const TCpuidFunction& FCpuid;
    TCpuInfo& FInfo;
    std::uint32_t FMaxLeaf = 0;
    std::uint32_t FMaxExtLeaf = 0;
};

} // namespace

std::span<const TCacheDescriptor> CacheDescriptorTable() {
    return CacheDescriptorRows;
}

const TCacheDescriptor* FindCacheDescriptor(std::uint8_t Code) {
    // A linear search that returns the first row with the code. A code that is not listed, such as
    // 0x07, gives nullptr.
    for (const TCacheDescriptor& d : CacheDescriptorRows)
        if (d.Code == Code) return &d;
    return nullptr;
}

TCpuInfo IdentifyProcessor(bool CpuidPresent, const TCpuidFunction& Cpuid) {
    TCpuInfo info;
    info.HasCpuid = CpuidPresent;
    // Without cpuid, only HasCpuid (false) and Family 4 are set; every other field keeps its
    // default.
    if (!CpuidPresent) {
        info.Family = 4;
        return info;
    }
    TIdentifier(Cpuid, info).Run();
    return info;
}

TCpuInfo IdentifyProcessor() {
    // The lambda is a temporary bound to the const reference parameter, so it lives until
    // IdentifyProcessor returns, which covers the TIdentifier's whole use of it.
    return IdentifyProcessor(
        CpuidAvailable(), [](std::uint32_t leaf, std::uint32_t sub) { return Cpuid(leaf, sub); });
}
