#include "menus/SysUnitVersion.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "platform/system/NamedObjects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const TUnitVersionInfo InfoA = {"$URL: https://vcs.example.invalid/a.cpp $",
                                "$Revision: 3266 $",
                                "$Date: 2010-06-02 11:14:07 +0200 (mer., 02 juin 2010) $",
                                "syslib\\source\\common",
                                "",
                                nullptr};
const TUnitVersionInfo InfoB = {
    "$URL: https://vcs.example.invalid/b.cpp $", "$Revision: 12 $", "$Date: x $", "", "", nullptr};

struct TRecordingProvider : TCustomUnitVersioningProvider {
    std::vector<TModuleInstance>* Released;
    explicit TRecordingProvider(std::vector<TModuleInstance>* released) : Released(released) {}
    void ReleaseModule(TModuleInstance Instance) override { Released->push_back(Instance); }
};

} // namespace

TEST(UnitVersion, RecordsAndLookups) {
    TUnitVersioning registry;
    std::vector<TModuleInstance> released;
    registry.AddProvider(std::make_unique<TRecordingProvider>(&released));
    registry.Add(1, &InfoA);
    registry.Add(1, &InfoA); // same record twice: one entry
    registry.Add(1, &InfoB);
    registry.Add(2, &InfoA);
    ASSERT_EQ(registry.ModuleCount(), 2);
    TUnitVersioningModule* first = registry.FindModule(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Count(), 2);
    EXPECT_EQ(first->IndexOfInfo(&InfoB), 1);
    EXPECT_EQ(first->Items(0)->Revision(), "3266");
    EXPECT_EQ(first->Items(0)->RCSfile(), "https://vcs.example.invalid/a.cpp");
    EXPECT_EQ(first->Items(0)->Date(), "2010-06-02 11:14:07 +0200 (mer., 02 juin 2010)");
    EXPECT_EQ(first->Items(0)->LogPath(), "syslib\\source\\common");
    EXPECT_THROW(first->Items(2), EListError);

    registry.UnregisterModule(7); // no entry: nothing changes but the providers hear of it
    EXPECT_EQ(registry.ModuleCount(), 2);
    registry.UnregisterModule(1);
    ASSERT_EQ(registry.ModuleCount(), 1);
    EXPECT_EQ(registry.Modules(0)->Instance(), 2u);
    EXPECT_EQ(released, (std::vector<TModuleInstance>{7, 1}));
}

TEST(UnitVersion, SharedBlocksAreCountedByName) {
    // The system's names are shared by every process: each run has its own.
    const std::string Name = "Test_Block_" + std::to_string(getpid());
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(SharedGetMem(Name, 16, TSharedMemAccess::AllAccess, a), 0);
    EXPECT_TRUE(NamedBlockExists(Name));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::memcmp(a, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    std::memcpy(a, "hello", 5);
    EXPECT_EQ(SharedGetMem(Name, 0, TSharedMemAccess::Read, b), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(a, b);
    EXPECT_EQ(MessageOf<ESharedMemError>([&] {
                  void* v = nullptr;
                  SharedGetMem(Name, 17, TSharedMemAccess::AllAccess, v);
              }),
              "The MMF named \"" + Name + "\" is smaller than 17 bytes");
    // Another mapping of the same system block (as another module would
    // have) sees the same bytes, and a copy-on-write one keeps its changes.
    TNamedBlock Other, Private;
    ASSERT_EQ(OpenNamedBlock(Name, 0, TNamedBlockAccess::ReadWrite, Other), 0);
    EXPECT_FALSE(Other.Created);
    EXPECT_EQ(Other.Size, 16u);
    EXPECT_EQ(std::memcmp(Other.Address, "hello", 5), 0);
    ASSERT_EQ(OpenNamedBlock(Name, 8, TNamedBlockAccess::Copy, Private), 0);
    static_cast<char*>(Private.Address)[0] = 'j';
    static_cast<char*>(Other.Address)[1] = 'a';
    EXPECT_EQ(std::memcmp(a, "hallo", 5), 0);
    CloseNamedBlock(Private);
    CloseNamedBlock(Other);
    EXPECT_TRUE(NamedBlockExists(Name)); // only its maker removes the name

    void* keep = a;
    EXPECT_TRUE(SharedFreeMem(a));
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(SharedFreeMem(a)); // already empty
    void* stale = keep;
    EXPECT_TRUE(SharedFreeMem(b)); // the last use unmaps it
    EXPECT_FALSE(SharedFreeMem(stale));
    EXPECT_FALSE(NamedBlockExists(Name));

    EXPECT_EQ(MessageOf<ESharedMemError>([&] {
                  void* v = nullptr;
                  SharedGetMem(Name, 0, TSharedMemAccess::AllAccess, v);
              }),
              "The MMF named \"" + Name + "\" cannot be created empty");
    EXPECT_EQ(MessageOf<ESharedMemError>([] {
                  void* v = nullptr;
                  SharedGetMem("", 4, TSharedMemAccess::AllAccess, v);
              }),
              "Invalid MMF name \"\"");
    // Made again after its end: fresh and zero-filled.
    void* again = nullptr;
    EXPECT_EQ(SharedGetMem(Name, 8, TSharedMemAccess::AllAccess, again), 0);
    EXPECT_EQ(static_cast<char*>(again)[0], 0);
    EXPECT_TRUE(SharedFreeMem(again));
}

TEST(UnitVersion, TwoModulesFindOneRegistryThroughTheBlock) {
    // What a process killed before its exit left behind: the names of its
    // block and mutex, swept away when a registry is made.
    const pid_t Ended = fork();
    if (Ended == 0) _exit(0);
    ASSERT_EQ(waitpid(Ended, nullptr, 0), Ended);
    const std::string Left[] = {"ShmNPA_UnitVersioning_" + std::to_string(Ended),
                                "MutexNPA_UnitVersioning_" + std::to_string(Ended)};
    for (const std::string& Name : Left) {
        TNamedBlock Block;
        ASSERT_EQ(OpenNamedBlock(Name, 16, TNamedBlockAccess::ReadWrite, Block), 0);
        std::memset(Block.Address, 0x5A, 16);
        Block.Created = false; // as if its process had gone without cleaning up
        CloseNamedBlock(Block);
        ASSERT_TRUE(NamedBlockExists(Name));
    }

    // Ids no process has, of this run only.
    const std::uint32_t Id = std::uint32_t(getpid()) | 0x40000000u;
    TUnitVersioningLink first(Id), second(Id), elsewhere(Id | 0x80000000u);
    EXPECT_EQ(first.BlockName(), "ShmNPA_UnitVersioning_" + std::to_string(Id));
    EXPECT_EQ(first.MutexName(), "MutexNPA_UnitVersioning_" + std::to_string(Id));
    TUnitVersioning* registry = first.Acquire();
    ASSERT_NE(registry, nullptr);
    EXPECT_TRUE(first.CreatedHere());
    for (const std::string& Name : Left)
        EXPECT_FALSE(NamedBlockExists(Name)) << Name;
    EXPECT_EQ(second.Acquire(), registry);
    EXPECT_FALSE(second.CreatedHere());
    EXPECT_EQ(first.Acquire(), registry);
    EXPECT_NE(elsewhere.Acquire(), registry);

    // A module that did not make it leaves it published for the others.
    TUnitVersioningLink third(Id);
    EXPECT_EQ(third.Acquire(), registry);
    third.Finalize();
    EXPECT_EQ(third.Acquire(), nullptr);
    EXPECT_EQ(second.Acquire(), registry);

    // When the maker ends, the others stop using its freed registry.
    registry->Add(1, &InfoA);
    first.Finalize();
    TUnitVersioning* replacement = second.Acquire();
    ASSERT_NE(replacement, nullptr);
    EXPECT_TRUE(second.CreatedHere());
    EXPECT_EQ(replacement->ModuleCount(), 0);
    TUnitVersioningLink fourth(Id);
    EXPECT_EQ(fourth.Acquire(), replacement);
}

TEST(UnitVersion, ModulesRegisterAtStartAndLeaveAtExit) {
    const auto& modules = SysLibModules();
    ASSERT_EQ(modules.size(), 29u);
    InitSysLibModules();
    InitSysLibModules(); // once only
    TUnitVersioning* registry = AcquireVersionRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry, AcquireVersionRegistry());
    // Another module of the process finds the program's registry.
    TUnitVersioningLink other{std::uint32_t(getpid())};
    EXPECT_EQ(other.Acquire(), registry);
    other.Finalize();

    TUnitVersioningModule* program = registry->FindModule(MainInstance());
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->Count(), 29);
    for (int i = 0; i < program->Count(); ++i) {
        EXPECT_EQ(program->Items(i)->Revision(),
                  std::to_string(modules[std::size_t(i)].RevisionNumber));
        EXPECT_NE(program->Items(i)->RCSfile().find(modules[std::size_t(i)].Name),
                  std::string::npos);
    }
    DoneSysLibModules(); // the first exit step already leaves nothing to do
    DoneSysLibModules();
    EXPECT_EQ(AcquireVersionRegistry(), nullptr);
    AddModuleVersion(MainInstance(), &InfoA); // nothing without a registry
}

// ---------------------------------------------------------------------------
// Two processes: this test program starts itself again as a second process,
// which runs only the disabled test below and reports through a pipe.

namespace {

constexpr const char* ParentVariable = "QM_REGISTRY_PARENT";
constexpr const char* ReportVariable = "QM_REGISTRY_REPORT_FD";

// One line from the child, or "" after 20 s without one.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1 || read(fd, &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
    }
}

} // namespace

TEST(UnitVersion, DISABLED_SecondProcessSide) {
    const char* parent = std::getenv(ParentVariable);
    const char* report = std::getenv(ReportVariable);
    if (!parent || !report) GTEST_SKIP() << "started by TwoProcessesShareTheBlockAndTheMutex";
    const int out = std::atoi(report);
    TUnitVersioningLink probe{std::uint32_t(std::strtoul(parent, nullptr, 10))};

    // The parent's block, found by its name.
    void* view = nullptr;
    const int status = SharedGetMem(probe.BlockName(), 0, TSharedMemAccess::Read, view);
    std::uint64_t record[2] = {};
    std::memcpy(record, view, sizeof record);
    TCoreMutex mutex(false, probe.MutexName());
    const int busy = int(mutex.WaitFor(0)); // the parent holds it
    dprintf(out, "%d %llu %llu %d %d\n", status, static_cast<unsigned long long>(record[0]),
            static_cast<unsigned long long>(record[1]), int(mutex.Existed()), busy);

    const int freed = int(mutex.WaitFor(20000)); // once the parent lets it go
    mutex.Release();
    // Its own registry: the block holds the parent's, which is not this
    // process's to use or to replace.
    const bool own = probe.Acquire() != nullptr && probe.CreatedHere();
    std::uint64_t after[2] = {};
    std::memcpy(after, view, sizeof after);
    const bool untouched = after[0] == record[0] && after[1] == record[1];
    SharedFreeMem(view);
    dprintf(out, "%d %d %d\n", freed, int(own), int(untouched));

    // Ends holding the mutex: the parent hears it was abandoned.
    dprintf(out, "holding %d\n", int(mutex.WaitFor(20000)));
    _exit(0);
}

TEST(UnitVersion, TwoProcessesShareTheBlockAndTheMutex) {
    TUnitVersioningLink link{std::uint32_t(getpid())};
    TUnitVersioning* registry = link.Acquire();
    ASSERT_NE(registry, nullptr);
    TCoreMutex mutex(false, link.MutexName());
    ASSERT_EQ(mutex.WaitFor(0), TCoreWaitResult::Signaled);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        setenv(ParentVariable, std::to_string(getppid()).c_str(), 1);
        setenv(ReportVariable, std::to_string(pipeFds[1]).c_str(), 1);
        execl("/proc/self/exe", "unit_version_test",
              "--gtest_filter=UnitVersion.DISABLED_SecondProcessSide",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);

    unsigned long long address = 0, stamp = 0;
    int status = -1, existed = 0, busy = -1;
    const std::string first = ReadLine(pipeFds[0]);
    ASSERT_EQ(std::sscanf(first.c_str(), "%d %llu %llu %d %d", &status, &address, &stamp, &existed,
                          &busy),
              5)
        << first;
    EXPECT_EQ(status, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(address, reinterpret_cast<std::uintptr_t>(registry));
    EXPECT_EQ(stamp, ProcessStartStamp());
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(busy, int(TCoreWaitResult::Timeout));

    EXPECT_TRUE(mutex.Release());
    int freed = -1, own = 0, untouched = 0;
    const std::string second = ReadLine(pipeFds[0]);
    ASSERT_EQ(std::sscanf(second.c_str(), "%d %d %d", &freed, &own, &untouched), 3) << second;
    EXPECT_EQ(freed, int(TCoreWaitResult::Signaled));
    EXPECT_EQ(own, 1);
    EXPECT_EQ(untouched, 1);

    EXPECT_EQ(ReadLine(pipeFds[0]), "holding " + std::to_string(int(TCoreWaitResult::Signaled)));
    int exitStatus = 0;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    close(pipeFds[0]);
    EXPECT_EQ(mutex.WaitFor(5000), TCoreWaitResult::Abandoned);
    EXPECT_EQ(link.Acquire(), registry); // still published, still ours
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(mutex.WaitFor(0), TCoreWaitResult::Signaled);
    EXPECT_TRUE(mutex.Release());
}
