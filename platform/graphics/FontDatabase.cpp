#include "platform/graphics/FontDatabase.h"

#include "platform/base/Text.h"
#include "platform/graphics/QtSupport.h"

#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QString>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

struct TFamilyEntry {
    TFontFamilyFacts Facts;
    bool Seen = false; // a face was merged in already
};

struct TFontState {
    std::map<std::string, TFamilyEntry> Families; // by lower-case name
    std::string AnyFontFile;                      // a face the toolkit can load
    std::string FolderSignature;
    bool Loaded = false;
    std::function<void()> Changed;
    QFileSystemWatcher* Watcher = nullptr;
    QTimer* Settle = nullptr;
};

TFontState& State() {
    static TFontState* S = new TFontState;
    return *S;
}

bool GetBool(FcPattern* P, const char* Object, bool Default) {
    FcBool B;
    return FcPatternGetBool(P, Object, 0, &B) == FcResultMatch ? B != FcFalse : Default;
}

bool CoversLatin(FcPattern* P) {
    FcCharSet* Set = nullptr;
    if (FcPatternGetCharSet(P, FC_CHARSET, 0, &Set) != FcResultMatch || Set == nullptr) return false;
    for (FcChar32 C : {FcChar32('A'), FcChar32('Z'), FcChar32('a'), FcChar32('z'), FcChar32('0')})
        if (!FcCharSetHasChar(Set, C)) return false;
    return true;
}

// Merges one face into the facts of each of its family names: a family is
// fixed pitch or symbol only when all its faces are, TrueType, scalable and
// Western when any is.
void MergeFace(TFontState& S, FcPattern* P) {
    int Spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(P, FC_SPACING, 0, &Spacing);
    FcChar8* Format = nullptr;
    const std::string Fmt = FcPatternGetString(P, FC_FONTFORMAT, 0, &Format) == FcResultMatch
                                ? reinterpret_cast<const char*>(Format)
                                : "";
    TFontFamilyFacts Face;
    Face.FixedPitch = Spacing == FC_MONO || Spacing == FC_CHARCELL;
#ifdef FC_SYMBOL
    Face.Symbol = GetBool(P, FC_SYMBOL, false);
#endif
    // OpenType files with either outline flavour load as TrueType fonts do.
    Face.TrueType = Fmt == "TrueType" || Fmt == "CFF";
    Face.Scalable = GetBool(P, FC_SCALABLE, true);
    Face.Latin = CoversLatin(P);
    FcChar8* File = nullptr;
    if (S.AnyFontFile.empty() && Face.Scalable &&
        FcPatternGetString(P, FC_FILE, 0, &File) == FcResultMatch)
        S.AnyFontFile = reinterpret_cast<const char*>(File);
    FcChar8* Name = nullptr;
    for (int K = 0; FcPatternGetString(P, FC_FAMILY, K, &Name) == FcResultMatch; ++K) {
        const std::string N = reinterpret_cast<const char*>(Name);
        TFamilyEntry& E = S.Families[LowerCase(N)];
        if (!E.Seen) {
            E.Facts = Face;
            E.Facts.Name = N;
            E.Seen = true;
            continue;
        }
        E.Facts.FixedPitch = E.Facts.FixedPitch && Face.FixedPitch;
        E.Facts.Symbol = E.Facts.Symbol && Face.Symbol;
        E.Facts.TrueType = E.Facts.TrueType || Face.TrueType;
        E.Facts.Scalable = E.Facts.Scalable || Face.Scalable;
        E.Facts.Latin = E.Facts.Latin || Face.Latin;
    }
}

void LoadFamilies(TFontState& S) {
    S.Families.clear();
    S.AnyFontFile.clear();
    S.Loaded = true;
    if (!FcInit()) return;
    FcPattern* Pattern = FcPatternCreate();
    FcObjectSet* Objects =
        FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, FC_SCALABLE, FC_CHARSET, FC_FILE,
#ifdef FC_SYMBOL
                         FC_SYMBOL,
#endif
                         static_cast<char*>(nullptr));
    if (FcFontSet* Set = FcFontList(FcConfigGetCurrent(), Pattern, Objects)) {
        for (int I = 0; I < Set->nfont; ++I)
            MergeFace(S, Set->fonts[I]);
        FcFontSetDestroy(Set);
    }
    FcObjectSetDestroy(Objects);
    FcPatternDestroy(Pattern);
}

void EnsureLoaded() {
    TFontState& S = State();
    if (!S.Loaded) LoadFamilies(S);
}

// The folders whose changes can change the families: every font folder the
// database names (scanned ones and configured ones that do not exist yet)
// and the folders of its configuration.
std::vector<std::string> FontFolders() {
    std::vector<std::string> Result;
    FcConfig* Config = FcConfigGetCurrent();
    if (Config == nullptr) return Result;
    for (FcStrList* List : {FcConfigGetFontDirs(Config), FcConfigGetConfigDirs(Config)}) {
        if (List == nullptr) continue;
        while (FcChar8* Dir = FcStrListNext(List))
            Result.emplace_back(reinterpret_cast<const char*>(Dir));
        FcStrListDone(List);
    }
    std::sort(Result.begin(), Result.end());
    Result.erase(std::unique(Result.begin(), Result.end()), Result.end());
    return Result;
}

// Where to listen for those changes: a folder that does not exist yet is
// heard of through the nearest folder above it that does.
std::vector<std::string> ListeningFolders(const std::vector<std::string>& Folders) {
    std::vector<std::string> Result;
    for (std::string D : Folders) {
        struct stat St {};
        while (stat(D.c_str(), &St) != 0 && D.size() > 1) {
            const std::size_t Slash = D.find_last_of('/');
            if (Slash == std::string::npos) break;
            D.erase(Slash == 0 ? 1 : Slash);
        }
        Result.push_back(D);
    }
    std::sort(Result.begin(), Result.end());
    Result.erase(std::unique(Result.begin(), Result.end()), Result.end());
    return Result;
}

// Each folder with the time of its last change, to the nanosecond.
std::string FolderSignature(const std::vector<std::string>& Folders) {
    std::string Sig;
    for (const std::string& F : Folders) {
        struct stat St {};
        Sig += F;
        if (stat(F.c_str(), &St) == 0)
            Sig += ':' + std::to_string(St.st_mtim.tv_sec) + '.' + std::to_string(St.st_mtim.tv_nsec);
        Sig += '\n';
    }
    return Sig;
}

bool SameFamilies(const std::map<std::string, TFamilyEntry>& A,
                  const std::map<std::string, TFamilyEntry>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const auto& X, const auto& Y) {
        const TFontFamilyFacts &F = X.second.Facts, &G = Y.second.Facts;
        return X.first == Y.first && F.Name == G.Name && F.FixedPitch == G.FixedPitch &&
               F.Symbol == G.Symbol && F.TrueType == G.TrueType && F.Scalable == G.Scalable &&
               F.Latin == G.Latin;
    });
}

// The toolkit keeps its own list of families, read once from the database.
// Registering and at once removing an application font is the one public
// way to make it read the (reloaded) database again.
void ReloadToolkitFonts(const std::string& AnyFontFile) {
    if (AnyFontFile.empty()) return;
    const int Id = QFontDatabase::addApplicationFont(QString::fromStdString(AnyFontFile));
    if (Id >= 0) QFontDatabase::removeApplicationFont(Id);
}

void WatchFolders(TFontState& S) {
    if (S.Watcher == nullptr) return;
    const QStringList Old = S.Watcher->directories();
    if (!Old.isEmpty()) S.Watcher->removePaths(Old);
    QStringList Paths;
    for (const std::string& F : ListeningFolders(FontFolders()))
        Paths << QString::fromStdString(F);
    if (!Paths.isEmpty()) S.Watcher->addPaths(Paths);
}

} // namespace

std::vector<TFontFamilyFacts> InstalledFontFacts() {
    EnsureLoaded();
    std::vector<TFontFamilyFacts> Result;
    for (const auto& [Key, E] : State().Families)
        Result.push_back(E.Facts);
    return Result;
}

std::optional<TFontFamilyFacts> FontFamilyFacts(const std::string& Family) {
    EnsureLoaded();
    const auto& F = State().Families;
    const auto It = F.find(LowerCase(Family));
    if (It == F.end()) return std::nullopt;
    return It->second.Facts;
}

bool RescanFonts() {
    TFontState& S = State();
    EnsureLoaded();
    const std::string Sig = FolderSignature(FontFolders());
    if (Sig == S.FolderSignature) return false;
    S.FolderSignature = Sig;
    if (!FcInitReinitialize()) return false;
    const std::map<std::string, TFamilyEntry> Old = std::move(S.Families);
    LoadFamilies(S);
    // New sub-folders (a family unpacked into its own folder) are followed too.
    S.FolderSignature = FolderSignature(FontFolders());
    WatchFolders(S);
    if (SameFamilies(Old, S.Families)) return false;
    ReloadToolkitFonts(S.AnyFontFile);
    if (S.Changed) S.Changed();
    return true;
}

void StartFontWatch(std::function<void()> Changed) {
    EnsureGuiApplication();
    TFontState& S = State();
    EnsureLoaded();
    S.Changed = std::move(Changed);
    S.FolderSignature = FolderSignature(FontFolders());
    if (S.Watcher == nullptr) {
        S.Watcher = new QFileSystemWatcher;
        S.Settle = new QTimer;
        S.Settle->setSingleShot(true);
        // A font copied in several steps (or a folder of them) is read once
        // the writes have settled.
        S.Settle->setInterval(200);
        QObject::connect(S.Settle, &QTimer::timeout, [] { RescanFonts(); });
        QObject::connect(S.Watcher, &QFileSystemWatcher::directoryChanged,
                         [](const QString&) { State().Settle->start(); });
    }
    WatchFolders(S);
}

void StopFontWatch() {
    TFontState& S = State();
    S.Changed = nullptr;
    delete S.Watcher;
    S.Watcher = nullptr;
    delete S.Settle;
    S.Settle = nullptr;
}
