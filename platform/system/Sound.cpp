/*
 * Plays one sound at a time through libcanberra. Play turns a request into an ordered list of
 * candidates: a file, a temporary copy of in-memory bytes, a theme event, the generated fallback
 * wave, or the bell. It starts the first one the library accepts, under a fresh id. The library
 * reports each end on its own threads. The callback only queues the id and error, and a detached
 * worker hands them to OnFinished under the player's lock, which restarts looped sounds, removes
 * temporary copies and wakes synchronous callers. FCurrent, the id of the live sound or 0, is the
 * state every method checks.
 */
#include "platform/system/Sound.h"

#include "platform/system/Resources.h"

#include <canberra.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TAliasName {
    const char* Alias;
    const char* Theme;
};

// The event aliases a program may name, and the theme sound the desktop
// plays for the same occasion.
constexpr TAliasName AliasNames[] = {
    {".Default", "bell"},
    {"SystemDefault", "bell"},
    {"SystemAsterisk", "dialog-information"},
    {"SystemExclamation", "dialog-warning"},
    {"SystemHand", "dialog-error"},
    {"SystemQuestion", "dialog-question"},
    {"SystemNotification", "message"},
    {"SystemStart", "service-login"},
    {"SystemExit", "service-logout"},
    {"MailBeep", "message-new-email"},
    {"EmptyRecycleBin", "trash-empty"},
    {"DeviceConnect", "device-added"},
    {"DeviceDisconnect", "device-removed"},
};

// Case-insensitive, and both strings must end together, so "Mail" does not match "MailBeep"
// because b[4] is not 0.
bool SameText(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

bool KnownAlias(const std::string& Name) {
    for (const TAliasName& a : AliasNames)
        if (SameText(Name, a.Alias)) return true;
    return false;
}

// Only regular files count, so a directory of that name fails and Play then treats the name as an
// alias.
bool FileExists(const std::string& Path) {
    struct stat st {};
    return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

bool WriteFile(const std::string& Path, const void* Data, std::size_t Size) {
    std::ofstream f(Path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(static_cast<const char*>(Data), std::streamsize(Size));
    return bool(f);
}

// Appends the low n bytes of v, least significant first: v = 0x1234 with n = 2 gives 0x34, 0x12.
void PutLE(std::vector<unsigned char>& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

} // namespace

// Builds the standard 44-byte RIFF/WAVE header and then the samples. The RIFF size counts
// everything after its first 8 bytes, 36 header bytes plus the data, so 100 samples give 236.
std::vector<unsigned char> SysPcmWave(const std::vector<std::int16_t>& Samples, int SampleRate) {
    const auto bytes = std::uint32_t(Samples.size() * 2);
    std::vector<unsigned char> w;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    PutLE(w, 36 + bytes, 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(w, 16, 4);
    PutLE(w, 1, 2); // PCM
    PutLE(w, 1, 2); // mono
    PutLE(w, std::uint32_t(SampleRate), 4);
    PutLE(w, std::uint32_t(SampleRate) * 2, 4);
    PutLE(w, 2, 2);
    PutLE(w, 16, 2);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    PutLE(w, bytes, 4);
    for (std::int16_t s : Samples)
        PutLE(w, static_cast<std::uint16_t>(s), 2);
    return w;
}

namespace {

// The short notification sound the program carries for events the
// installed sound theme lacks: 150 ms of a softened 880 Hz tone.
std::vector<unsigned char> ShippedWave() {
    constexpr int Rate = 22050;
    // 22050 * 150 / 1000 = 3307 samples, the integer part of 3307.5.
    constexpr int Count = Rate * 150 / 1000;
    std::vector<std::int16_t> samples(Count);
    for (int i = 0; i < Count; ++i) {
        const double t = double(i) / Rate;
        // A half sine that is 0 at the first sample, 1 midway and near 0 at the last, so the tone
        // fades in and out; the 9000 peak stays inside the 16-bit range.
        const double envelope = std::sin(M_PI * i / Count);
        samples[i] = static_cast<std::int16_t>(9000 * envelope * std::sin(2 * M_PI * 880 * t));
    }
    return SysPcmWave(samples, Rate);
}

// One sound at a time, as the callers expect: a new one replaces the last.
class TPlayer {
public:
    bool Play(const TSysSound& Sound);
    void Stop();
    // FCurrent is nonzero from a successful start until the sound ends or is cancelled.
    bool Playing() {
        std::lock_guard lock(FLock);
        return FCurrent != 0;
    }

private:
    struct TSource {
        bool Event = false;
        std::string Name; // theme name or file path
    };
    // The library calls back on its own threads, sometimes from inside
    // its cancel call: the news is queued for our worker, which alone
    // takes the player's lock for it.
    static void Finished(ca_context*, std::uint32_t Id, int Error, void* Self) {
        static_cast<TPlayer*>(Self)->Queue(Id, Error);
    }
    void Queue(std::uint32_t Id, int Error);
    void Work();
    void OnFinished(std::uint32_t Id, int Error);
    int Start(std::uint32_t Id, const TSource& Source);
    bool Context();
    std::string ShippedFile();
    std::string MemoryFile(const TSysSound& Sound);
    void CancelLocked();

    // Guards FCurrent, FLooping, FSource, FTempFile, FNextId and FShipped. FDone is signalled
    // whenever FCurrent leaves a sound, so a synchronous Play can stop waiting.
    std::mutex FLock;
    std::condition_variable FDone;
    ca_context* FContext = nullptr; // kept to the end: the library's threads use it
    std::uint32_t FNextId = 1;
    std::uint32_t FCurrent = 0;
    bool FLooping = false;
    TSource FSource;
    std::string FTempFile; // a memory sound's copy, removed when it ends
    std::string FShipped;
    std::mutex FEventLock;
    std::condition_variable FEvent;
    std::deque<std::pair<std::uint32_t, int>> FEvents;
    bool FWorker = false;
};

// Takes only FEventLock, so a callback fired inside ca_context_cancel while Play or Stop holds
// FLock never waits on it.
void TPlayer::Queue(std::uint32_t Id, int Error) {
    std::lock_guard lock(FEventLock);
    FEvents.emplace_back(Id, Error);
    FEvent.notify_one();
}

// Runs for the life of the process on the detached thread that Context starts. It releases
// FEventLock before OnFinished takes FLock, and it handles the ends in the order they were queued.
void TPlayer::Work() {
    for (;;) {
        std::pair<std::uint32_t, int> e;
        {
            std::unique_lock lock(FEventLock);
            FEvent.wait(lock, [&] { return !FEvents.empty(); });
            e = FEvents.front();
            FEvents.pop_front();
        }
        OnFinished(e.first, e.second);
    }
}

bool TPlayer::Context() {
    if (FContext) return true;
    // A failed create leaves FContext null, so the next Play tries again.
    if (ca_context_create(&FContext) != CA_SUCCESS) {
        FContext = nullptr;
        return false;
    }
    if (!FWorker) {
        std::thread([this] { Work(); }).detach();
        FWorker = true;
    }
    ca_context_change_props(FContext, CA_PROP_APPLICATION_NAME, "Quillomark",
                            CA_PROP_APPLICATION_ID, "quillomark", nullptr);
    return true;
}

// Generated once and written to a per-user path, and written again if the file has gone. An empty
// result from a failed write is skipped by Play's candidate loop.
std::string TPlayer::ShippedFile() {
    if (!FShipped.empty() && FileExists(FShipped)) return FShipped;
    const std::vector<unsigned char> w = ShippedWave();
    const std::string path =
        TempFolder() + "/quillomark-" + std::to_string(getuid()) + "-notify.wav";
    if (!WriteFile(path, w.data(), w.size())) return {};
    FShipped = path;
    return path;
}

// The library is handed a file name, so in-memory bytes go to a file made unique by the process id
// and a counter.
std::string TPlayer::MemoryFile(const TSysSound& Sound) {
    static std::atomic<unsigned> Counter{0};
    const std::string path = TempFolder() + "/quillomark-" + std::to_string(getpid()) + "-" +
                             std::to_string(Counter++) + ".wav";
    if (!WriteFile(path, Sound.Data, Sound.DataSize)) return {};
    return path;
}

int TPlayer::Start(std::uint32_t Id, const TSource& Source) {
    ca_proplist* p = nullptr;
    if (ca_proplist_create(&p) != CA_SUCCESS) return CA_ERROR_OOM;
    ca_proplist_sets(p, Source.Event ? CA_PROP_EVENT_ID : CA_PROP_MEDIA_FILENAME,
                     Source.Name.c_str());
    ca_proplist_sets(p, CA_PROP_CANBERRA_CACHE_CONTROL, "volatile");
    const int r = ca_context_play_full(FContext, Id, p, &TPlayer::Finished, this);
    ca_proplist_destroy(p);
    return r;
}

void TPlayer::OnFinished(std::uint32_t Id, int Error) {
    std::unique_lock lock(FLock);
    // Ends of cancelled or replaced sounds carry an id that is no longer FCurrent and are ignored.
    if (Id != FCurrent) return;
    // A looped sound that ended without error restarts under the same id with the same source, so
    // FCurrent stays set; an error or a failed restart ends it.
    if (Error == CA_SUCCESS && FLooping && Start(Id, FSource) == CA_SUCCESS) return;
    FCurrent = 0;
    FLooping = false;
    if (!FTempFile.empty()) {
        std::remove(FTempFile.c_str());
        FTempFile.clear();
    }
    FDone.notify_all();
}

// The caller holds FLock. A synchronous Play of the cancelled sound wakes and returns true, since
// FCurrent no longer holds its id.
void TPlayer::CancelLocked() {
    if (FCurrent == 0) return;
    const std::uint32_t id = FCurrent;
    // Forgotten first, so that the cancelled sound's callback finds it gone.
    FCurrent = 0;
    FLooping = false;
    ca_context_cancel(FContext, id);
    if (!FTempFile.empty()) {
        std::remove(FTempFile.c_str());
        FTempFile.clear();
    }
    FDone.notify_all();
}

void TPlayer::Stop() {
    std::lock_guard lock(FLock);
    CancelLocked();
}

bool TPlayer::Play(const TSysSound& Sound) {
    const TSoundFlags f = Sound.Flags;
    // SND_RESOURCE includes the SND_MEMORY bit, so memory means SND_MEMORY without the rest of
    // SND_RESOURCE: flags 0x4 give memory, and 0x40004 gives a resource.
    const bool memory = (f & SND_RESOURCE) != SND_RESOURCE && (f & SND_MEMORY) != 0;
    // A request with no name and no data is a stop request and counts as done.
    if (!memory && Sound.Name.empty()) {
        Stop();
        return true;
    }
    if (memory && (Sound.Data == nullptr || Sound.DataSize == 0)) return false;
    if (!SysAudioOutputPresent()) return false;

    std::unique_lock lock(FLock);
    if (!Context()) return false;
    if ((f & SND_NOSTOP) && FCurrent != 0) return false;
    // The previous sound is cancelled before the candidates are built, which also removes its
    // temporary copy.
    CancelLocked();

    // The candidates in the order they are tried: what was asked for, then
    // the program's own sound for a known alias, then the default sound.
    std::vector<TSource> tries;
    std::string temp;
    if ((f & SND_RESOURCE) == SND_RESOURCE) {
        // A wave resource the program carries beside it.
        const std::string file = FindResourceFile("WAVE", Sound.Name);
        if (!file.empty()) tries.push_back({false, file});
    } else if (memory) {
        temp = MemoryFile(Sound);
        if (!temp.empty()) tries.push_back({false, temp});
    } else if ((f & SND_FILENAME) || (!(f & SND_ALIAS) && FileExists(Sound.Name))) {
        tries.push_back({false, Sound.Name});
    } else {
        tries.push_back({true, SysSoundThemeName(Sound.Name)});
        if (KnownAlias(Sound.Name)) tries.push_back({false, ShippedFile()});
    }
    // With flags 0 and "SystemHand", the candidates are: event "dialog-error", shipped file, event
    // "bell", shipped file.
    if (!(f & SND_NODEFAULT)) {
        tries.push_back({true, "bell"});
        tries.push_back({false, ShippedFile()});
    }

    const std::uint32_t id = FNextId++;
    for (const TSource& s : tries) {
        if (s.Name.empty()) continue;
        FCurrent = id;
        FLooping = (f & SND_LOOP) != 0;
        FSource = s;
        // Marks the copy for removal when this sound ends or is cancelled.
        FTempFile = s.Name == temp ? temp : std::string();
        if (Start(id, s) == CA_SUCCESS) {
            // A looped sound never blocks: it ends only when stopped.
            if (!(f & SND_ASYNC) && !FLooping) FDone.wait(lock, [&] { return FCurrent != id; });
            return true;
        }
        FCurrent = 0;
        FLooping = false;
        FTempFile.clear();
    }
    // No candidate started, so no end will come to remove the memory copy; it is removed here.
    if (!temp.empty()) std::remove(temp.c_str());
    return false;
}

TPlayer& Player() {
    static TPlayer* p = new TPlayer; // never freed: the library's threads call back into it
    return *p;
}

} // namespace

std::string SysSoundThemeName(const std::string& Alias) {
    for (const TAliasName& a : AliasNames)
        if (SameText(Alias, a.Alias)) return a.Theme;
    return Alias;
}

// Evaluated once, on the first call. A configured sound server counts, as does a PulseAudio or
// PipeWire socket in the runtime folder, or a line of /proc/asound/cards whose first non-blank
// character is a digit. An unreadable file reads as no card.
bool SysAudioOutputPresent() {
    static const bool Present = [] {
        if (const char* s = std::getenv("PULSE_SERVER"); s && *s) return true;
        if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
            struct stat st {};
            const std::string dir = r;
            if (stat((dir + "/pulse/native").c_str(), &st) == 0) return true;
            if (stat((dir + "/pipewire-0").c_str(), &st) == 0) return true;
        }
        // A sound card the kernel knows of.
        std::ifstream cards("/proc/asound/cards");
        std::string line;
        while (std::getline(cards, line)) {
            std::size_t i = line.find_first_not_of(' ');
            if (i != std::string::npos && std::isdigit(static_cast<unsigned char>(line[i])))
                return true;
        }
        return false;
    }();
    return Present;
}

bool SysPlaySound(const TSysSound& Sound) {
    return Player().Play(Sound);
}

void SysStopSound() {
    Player().Stop();
}

bool SysSoundPlaying() {
    return Player().Playing();
}
