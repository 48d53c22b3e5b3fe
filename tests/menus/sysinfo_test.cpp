/*
 * Checks Windows version classification, host system facts and processor identification against
 * expected values. The processor tests drive IdentifyProcessor through a lambda backed by a map
 * from (leaf, subleaf) pairs to register sets. Each map is filled with just the answers that one
 * path needs. Version tests build descriptions with two helpers, one for the 9x family and one for
 * NT.
 */
#include "menus/SysInfo.h"
#include "raster/RasterSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

namespace {

TOSVersionDescription NineX(std::uint32_t minor, const char* service) {
    TOSVersionDescription d;
    d.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
    d.MajorVersion = 4;
    d.MinorVersion = minor;
    d.ServicePack = service;
    return d;
}

TOSVersionDescription NT(std::uint32_t major, std::uint32_t minor,
                         std::uint8_t product = VER_NT_WORKSTATION, bool x86 = true,
                         bool r2 = false) {
    TOSVersionDescription d;
    d.PlatformId = VER_PLATFORM_WIN32_NT;
    d.MajorVersion = major;
    d.MinorVersion = minor;
    d.ProductType = product;
    d.NativeX86 = x86;
    d.ServerR2 = r2;
    return d;
}

// Copies four bytes in native byte order, so on little-endian x86 the first character lands in the
// low byte, as CPUID returns text. The argument needs at least four readable bytes.
std::uint32_t Text4(const char* s) {
    std::uint32_t v = 0;
    std::memcpy(&v, s, 4);
    return v;
}

// A processor made of fixed leaf answers; unlisted leaves answer zeros.
struct TFakeCpu {
    std::map<std::pair<std::uint32_t, std::uint32_t>, TCpuidRegs> Leaves;
    void Vendor(const char* id, std::uint32_t maxLeaf) {
        // Vendor text is split across registers: bytes 0-3 go in the second slot, 8-11 in the
        // third and 4-7 in the fourth, which is the EBX, EDX, ECX split of leaf 0.
        Leaves[{0, 0}] = {maxLeaf, Text4(id), Text4(id + 8), Text4(id + 4)};
    }
    void Brand(const char* text48) {
        // Raising the highest extended leaf to 0x80000004 makes the three brand leaves reachable.
        // operator[] zero-fills the other registers of that leaf.
        Leaves[{0x80000000u, 0}].EAX = 0x80000004u;
        for (std::uint32_t i = 0; i < 3; ++i) {
            // The text must hold 48 bytes; callers pad with embedded NULs because a shorter
            // literal would be read past its end.
            const char* p = text48 + 16 * i;
            Leaves[{0x80000002u + i, 0}] = {Text4(p), Text4(p + 4), Text4(p + 8), Text4(p + 12)};
        }
    }
    TCpuInfo Identify() const {
        // Passing true declares that CPUID exists, so every query goes to the map.
        return IdentifyProcessor(true, [this](std::uint32_t leaf, std::uint32_t sub) {
            auto it = Leaves.find({leaf, sub});
            return it == Leaves.end() ? TCpuidRegs{} : it->second;
        });
    }
};

} // namespace

TEST(SysInfo, ClassifiesEveryVersionOfTheTable) {
    EXPECT_EQ(ClassifyWindowsVersion(NineX(0, "")), wvWin95);
    // A "B" or "C" in the service text of 4.0 or 4.3 marks the OSR2 release, and an "A" on 4.10
    // marks Second Edition.
    EXPECT_EQ(ClassifyWindowsVersion(NineX(0, " B ")), wvWin95OSR2);
    EXPECT_EQ(ClassifyWindowsVersion(NineX(3, "C")), wvWin95OSR2);
    EXPECT_EQ(ClassifyWindowsVersion(NineX(10, "")), wvWin98);
    EXPECT_EQ(ClassifyWindowsVersion(NineX(10, " A ")), wvWin98SE);
    EXPECT_EQ(ClassifyWindowsVersion(NineX(90, "")), wvWinME);
    TOSVersionDescription me = NineX(10, "");
    // A 4.90 kernel outranks the reported 4.10 and yields ME.
    me.KernelMajor = 4;
    me.KernelMinor = 90;
    EXPECT_EQ(ClassifyWindowsVersion(me), wvWinME);
    EXPECT_EQ(ClassifyWindowsVersion(NT(3, 1)), wvWinNT31);
    EXPECT_EQ(ClassifyWindowsVersion(NT(3, 5)), wvWinNT35);
    EXPECT_EQ(ClassifyWindowsVersion(NT(3, 51)), wvWinNT351);
    EXPECT_EQ(ClassifyWindowsVersion(NT(3, 2)), wvUnknown);
    EXPECT_EQ(ClassifyWindowsVersion(NT(4, 0)), wvWinNT4);
    EXPECT_EQ(ClassifyWindowsVersion(NT(5, 0)), wvWin2000);
    EXPECT_EQ(ClassifyWindowsVersion(NT(5, 1)), wvWinXP);
    // A product type other than workstation on 5.2 selects the server line. A workstation that is
    // not native x86 selects the 64-bit XP.
    EXPECT_EQ(ClassifyWindowsVersion(NT(5, 2, 3)), wvWin2003);
    EXPECT_EQ(ClassifyWindowsVersion(NT(5, 2, VER_NT_WORKSTATION, false)), wvWinXP64);
    EXPECT_EQ(ClassifyWindowsVersion(NT(5, 2, 3, true, true)), wvWin2003R2);
    EXPECT_EQ(ClassifyWindowsVersion(NT(6, 0)), wvWinVista);
    EXPECT_EQ(ClassifyWindowsVersion(NT(6, 0, 3)), wvWinServer2008);
    EXPECT_EQ(ClassifyWindowsVersion(NT(6, 1)), wvWin7);
    EXPECT_EQ(ClassifyWindowsVersion(NT(6, 1, 2)), wvWinServer2008R2);
    // 6.2 falls past the last row, and an all-default description matches no row.
    EXPECT_EQ(ClassifyWindowsVersion(NT(6, 2)), wvUnknown);
    EXPECT_EQ(ClassifyWindowsVersion(TOSVersionDescription{}), wvUnknown);
}

TEST(SysInfo, PlatformFacts) {
    const TSystemFacts& f = SystemFacts();
    // These expectations depend on the platform layer reporting Windows 7 on NT, with exactly one
    // IsVersion flag set.
    EXPECT_EQ(ClassifyWindowsVersion(), wvWin7);
    EXPECT_TRUE(f.IsWinNT);
    EXPECT_EQ(f.KernelProductVersion, 0u);
    for (int v = 0; v < WindowsVersionCount; ++v)
        EXPECT_EQ(f.IsVersion[std::size_t(v)], v == wvWin7) << v;
    EXPECT_GE(f.PageSize, 4096u);
    // x & (x - 1) clears the lowest set bit, so the result is zero only for powers of two: 4096 &
    // 4095 = 0.
    EXPECT_EQ(f.PageSize & (f.PageSize - 1), 0u);
    EXPECT_GE(f.ProcessorCount, 1u);
}

TEST(SysInfo, RealProcessorAgreesWithTheRasterFeatureTest) {
    const TCpuInfo info = IdentifyProcessor();
    EXPECT_EQ(info.HasCpuid, CpuidAvailable());
    EXPECT_GE(info.LogicalCore, 1u);
    EXPECT_GE(info.PhysicalCore, 1u);
    EXPECT_FALSE(info.CpuName.empty());
    // Without CPUID there is no vendor text or feature bits to compare.
    if (!info.HasCpuid) return;
    EXPECT_EQ(info.VendorIdString.size(), 12u);
    EXPECT_EQ(info.HasMMX(), CpuSupports(ciMMX));
    EXPECT_EQ(info.HasSSE(), CpuSupports(ciSSE));
    EXPECT_EQ(info.HasSSE2(), CpuSupports(ciSSE2));
    // Bit 31 of the extended feature word is compared with the raster layer's 3DNow test.
    EXPECT_EQ((info.ExtFeatures & 0x80000000u) != 0, CpuSupports(ci3DNow));
}

TEST(SysInfo, OldIntelNamedByFamilyAndModel) {
    TFakeCpu cpu;
    cpu.Vendor("GenuineIntel", 1);
    cpu.Leaves[{1, 0}] = {0x00000433, 0, 0, 0x1}; // family 4, model 3, stepping 3
    const TCpuInfo info = cpu.Identify();
    EXPECT_EQ(info.Vendor, cvIntel);
    EXPECT_EQ(info.VendorName, "Intel");
    EXPECT_EQ(info.Family, 4u);
    EXPECT_EQ(info.Model, 3u);
    EXPECT_EQ(info.Stepping, 3u);
    // With leaf 1 as the highest leaf and no brand leaves, the name comes from family 4 model 3.
    EXPECT_EQ(info.CpuName, "Intel DX2 Processor");
    EXPECT_EQ(info.LogicalCore, 1u);
}

TEST(SysInfo, IntelCacheDescriptorsAndBrand) {
    TFakeCpu cpu;
    cpu.Vendor("GenuineIntel", 2);
    // Hyper-threading with 2 logical processors.
    cpu.Leaves[{1, 0}] = {0x00000F29, 0x00020800, 0, CPUID_FEATURE_HTT | CPUID_FEATURE_MMX};
    // Descriptors 0x66 (L1 data 8 KB), 0x5B (TLB), 0x50 (TLB), 0x7A (L2 256 KB),
    // 0x70 (trace cache), 0x40 (no L3); ECX has its top bit set and is ignored.
    cpu.Leaves[{2, 0}] = {0x665B5001, 0, 0x8000002C, 0x007A7040};
    // The expected name shows that leading spaces and trailing NULs are dropped from the brand
    // text.
    cpu.Brand("      Fake Processor 2.40GHz\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");
    const TCpuInfo info = cpu.Identify();
    // Descriptor 0x66 gives 8 KB. The 4 ways and 64-byte lines come from its table row, not from
    // the registers.
    EXPECT_EQ(info.L1DataCache, (TCacheInfo{8, 4, 64}));
    EXPECT_EQ(info.L2Cache, (TCacheInfo{256, 8, 64}));
    EXPECT_EQ(info.L1CodeCache, TCacheInfo{}); // 0x2C came in the refused register
    EXPECT_EQ(info.CpuName, "Fake Processor 2.40GHz");
    EXPECT_EQ(info.LogicalCore, 2u);
    EXPECT_EQ(info.Family, 15u);
    EXPECT_TRUE(info.HasMMX());

    // The table holds the TLB, trace-cache and prefetch rows too, none of
    // which adds to a cache; 0x49 is the third level on family 15 model 6 only.
    const auto Table = CacheDescriptorTable();
    // Codes are strictly ascending, so no code appears twice.
    EXPECT_EQ(Table.size(), 119u);
    for (std::size_t i = 1; i < Table.size(); ++i)
        ASSERT_LT(Table[i - 1].Code, Table[i].Code);
    ASSERT_NE(FindCacheDescriptor(0x5B), nullptr);
    EXPECT_EQ(FindCacheDescriptor(0x5B)->Kind, TCacheKind::ckTLB);
    EXPECT_EQ(FindCacheDescriptor(0x5B)->Size, 64u);
    EXPECT_EQ(FindCacheDescriptor(0x70)->Kind, TCacheKind::ckTraceCache);
    EXPECT_EQ(FindCacheDescriptor(0xC3)->Size, 1536u);
    EXPECT_EQ(FindCacheDescriptor(0xF1)->Kind, TCacheKind::ckPrefetch);
    EXPECT_EQ(FindCacheDescriptor(0x07), nullptr);
    // With the first leaf-1 answer (EAX 0xF29, family 15 model 2), descriptor 0x49 counts as
    // second level.
    cpu.Leaves[{2, 0}] = {0x00004901, 0, 0, 0};
    EXPECT_EQ(cpu.Identify().L2Cache, (TCacheInfo{4096, 16, 64}));
    // EAX 0xF61 gives family 15 model 6, which moves the same 4 MB to the third level and leaves
    // the second empty.
    cpu.Leaves[{1, 0}].EAX = 0x00000F61;
    const TCpuInfo xeon = cpu.Identify();
    EXPECT_EQ(xeon.L3Cache, (TCacheInfo{4096, 16, 64}));
    EXPECT_EQ(xeon.L2Cache, TCacheInfo{});
}

TEST(SysInfo, IntelDeterministicCacheLeaf) {
    TFakeCpu cpu;
    cpu.Vendor("GenuineIntel", 4);
    cpu.Leaves[{1, 0}] = {0x000906EA, 0, 0, 0};
    cpu.Leaves[{2, 0}] = {0x00FEFF01, 0, 0, 0};
    // L1 data 48 KB: 12 ways x 64-byte lines x 64 sets; six cores.
    cpu.Leaves[{4, 0}] = {0x14000121, (11u << 22) | 63u, 63, 0};
    // L3 12 MB: 16 ways x 64 x 12288 sets.
    cpu.Leaves[{4, 1}] = {0x14000163, (15u << 22) | 63u, 12287, 0};
    const TCpuInfo info = cpu.Identify();
    EXPECT_EQ(info.L1DataCache, (TCacheInfo{48, 12, 64}));
    EXPECT_EQ(info.L3Cache, (TCacheInfo{12288, 16, 64}));
    // EAX bits 31-26 of subleaf 0 hold 5, and adding one gives six cores. Subleaf 2 is unlisted
    // and so answers zeros.
    EXPECT_EQ(info.PhysicalCore, 6u);
}

TEST(SysInfo, OtherMakersReadTheirOwnLeaves) {
    TFakeCpu amd;
    amd.Vendor("AuthenticAMD", 1);
    amd.Leaves[{1, 0}] = {0x00000580, 0, 0, CPUID_FEATURE_MMX};
    amd.Leaves[{0x80000000u, 0}] = {0x80000005u, 0, 0, 0};
    amd.Leaves[{0x80000001u, 0}] = {0x00000580, 0, 0, 0x80000000u};
    // The top byte is the size in KB, bits 23-16 the ways and the low byte the line size, giving
    // {32, 2, 32}.
    amd.Leaves[{0x80000005u, 0}] = {0, 0, (32u << 24) | (2u << 16) | 32u,
                                    (32u << 24) | (2u << 16) | 32u};
    const TCpuInfo a = amd.Identify();
    EXPECT_EQ(a.Vendor, cvAMD);
    // Family 5 model 8 from 0x580 selects this fixed name.
    EXPECT_EQ(a.CpuName, "AMD-K6-2 (Model 8)");
    EXPECT_EQ(a.L1DataCache, (TCacheInfo{32, 2, 32}));
    EXPECT_EQ(a.ExtFeatures, 0x80000000u);

    // The first-level caches of the other makers come from the same leaf.
    for (const char* id : {"CyrixInstead", "GenuineTMx86", "CentaurHauls"}) {
        TFakeCpu cpu;
        cpu.Vendor(id, 1);
        cpu.Leaves[{1, 0}] = {0x00000540, 0, 0, 0};
        cpu.Leaves[{0x80000000u, 0}] = {0x80000005u, 0, 0, 0};
        // Only ECX, the data cache, is filled. EDX stays zero, so the code cache reads as empty.
        cpu.Leaves[{0x80000005u, 0}] = {0, 0, (16u << 24) | (4u << 16) | 16u, 0};
        const TCpuInfo c = cpu.Identify();
        EXPECT_EQ(c.L1DataCache, (TCacheInfo{16, 4, 16})) << id;
        EXPECT_EQ(c.L1CodeCache, TCacheInfo{}) << id;
    }
    TFakeCpu crusoe;
    // With only leaf 0 answered, the vendor alone decides the name.
    crusoe.Vendor("GenuineTMx86", 1);
    EXPECT_EQ(crusoe.Identify().CpuName, "Crusoe");
    EXPECT_EQ(crusoe.Identify().Vendor, cvTransmeta);

    // Another maker: leaf 1 only, its brand text unread.
    TFakeCpu other;
    other.Vendor("SomeoneElse!", 1);
    // Family and features still come from leaf 1, but the vendor, maker and processor names all
    // fall back to "Unknown".
    other.Leaves[{1, 0}] = {0x00000F29, 0, 0, CPUID_FEATURE_MMX};
    other.Brand(
        "Some Processor\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");
    const TCpuInfo o = other.Identify();
    EXPECT_EQ(o.Vendor, cvUnknown);
    EXPECT_EQ(o.VendorIdString, "Unknown");
    EXPECT_EQ(o.VendorName, "Unknown");
    EXPECT_EQ(o.CpuName, "Unknown");
    EXPECT_EQ(o.Family, 15u);
    EXPECT_TRUE(o.HasMMX());

    // Without CPUID, no query is made and the family defaults to 4.
    const TCpuInfo none = IdentifyProcessor(false, nullptr);
    EXPECT_FALSE(none.HasCpuid);
    EXPECT_EQ(none.Family, 4u);
}
