/*
 * Tests the wave player and start-button components against a fake desktop backend, plus one test
 * against the real audio backend. TSysBackendScope installs a TDesktopFake, so play, stop and move
 * requests are recorded in the fake's Played, Stops and Moves lists instead of reaching the
 * system. The tests set the fake's HasButton and read those lists. Play requests are checked for
 * name and flags under each play source. The stored-wave source is checked through a file and a
 * stream round trip, and button placement is checked as rectangles sent to the backend.
 */
#include "syscomp/StartButton.h"
#include "syscomp/WavePlayer.h"

#include "VisTestSupport.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "syscomp/SysRegistration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Fake is declared before Scope, so it is built first and outlives the scope that points at it,
// because members are constructed in declaration order and destroyed in reverse.
class SysWavTest : public ::testing::Test {
protected:
    SysWavTest() : Scope(&Fake) {}
    TDesktopFake Fake;
    TSysBackendScope Scope;
};

TEST_F(SysWavTest, PreparedRequestFollowsPlayFromAndFlags) {
    TSysWav wav(nullptr);
    std::vector<std::string> order;
    // The before handler already sees Playing() as true, which the expected "before+" entry pins
    // down.
    wav.OnPlayBefore = [&](TObject*) { order.push_back(wav.Playing() ? "before+" : "before"); };
    wav.OnPlayAfter = [&](TObject*) { order.push_back("after"); };
    wav.SetFileName("/snd/a.wav");
    EXPECT_TRUE(wav.Play());
    ASSERT_EQ(Fake.Played.size(), 1u);
    EXPECT_EQ(Fake.Played[0].Name, "/snd/a.wav");
    // With the default source, the request names the file and carries the async, no-default and
    // no-wait flags.
    EXPECT_EQ(Fake.Played[0].Flags, SND_ASYNC | SND_NODEFAULT | SND_NOWAIT | SND_FILENAME);
    EXPECT_EQ(order, (std::vector<std::string>{"before+", "after"}));
    EXPECT_TRUE(wav.Playing());

    // Looping a playing sound restarts it looped.
    const int stops = Fake.Stops;
    wav.SetLooped(true);
    EXPECT_EQ(Fake.Stops, stops + 1);
    ASSERT_EQ(Fake.Played.size(), 2u);
    EXPECT_TRUE(Fake.Played[1].Flags & SND_LOOP);

    wav.SetPlayFrom(pfSystemEvent);
    wav.SetEventAlias("MailBeep"); // playing: plays the new alias
    EXPECT_EQ(Fake.Played.back().Name, "MailBeep");
    EXPECT_TRUE(Fake.Played.back().Flags & SND_ALIAS);
    wav.SetPlayFrom(pfResource);
    wav.SetResourceName("DING");
    EXPECT_EQ(Fake.Played.back().Name, "DING");
    // The check compares against the whole SND_RESOURCE mask rather than accepting any one of its
    // bits.
    EXPECT_EQ(Fake.Played.back().Flags & SND_RESOURCE, SND_RESOURCE);
    wav.Stop();
    EXPECT_FALSE(wav.Playing());
    wav.SetResourceName("OTHER"); // not playing: nothing starts
    EXPECT_EQ(Fake.Played.back().Name, "DING");

    wav.SetAsyncPlay(false);
    wav.Play();
    EXPECT_FALSE(wav.Playing()); // a synchronous sound has ended
}

TEST_F(SysWavTest, StoredWaveComesFromTheFileAndTravelsInTheStream) {
    const auto dir = std::filesystem::temp_directory_path() / "qm-syscompvis-wav";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "w.wav").string();
    // Writes exactly 12 bytes so DataSize and the played data can be checked against a known
    // length.
    std::ofstream(file, std::ios::binary) << "RIFF1234WAVE";

    TSysWav wav(nullptr);
    wav.SetName("Wav");
    wav.SetPlayFrom(pfDFM); // no file name: nothing stored
    EXPECT_EQ(wav.DataSize(), 0u);
    wav.SetFileName(file);
    // Setting a file name under pfDFM reads the whole file into the component.
    EXPECT_EQ(wav.DataSize(), 12u);
    wav.Play();
    // Under pfDFM the request carries the stored bytes with SND_MEMORY instead of a name.
    EXPECT_TRUE(Fake.Played.back().Flags & SND_MEMORY);
    EXPECT_EQ(Fake.Played.back().DataSize, 12u);
    EXPECT_EQ(std::string(static_cast<const char*>(Fake.Played.back().Data), 12), "RIFF1234WAVE");

    // Sets up the component classes before the write and read below.
    InitSysComponents();
    TMemoryStream m;
    TWriter(m).WriteRootComponent(&wav);
    m.SetPosition(0);
    TSysWav copy(nullptr);
    TReader(m).ReadRootComponent(&copy);
    EXPECT_EQ(copy.PlayFrom(), pfDFM);
    EXPECT_EQ(copy.DataSize(), 12u);
    // Each source's own setting travels only with that source.
    auto written = [](TSysWav& W) {
        // Serializes W into a fresh stream and returns its raw bytes, so the checks can search
        // them for property names and values.
        TMemoryStream s;
        TWriter(s).WriteRootComponent(&W);
        return std::string(static_cast<const char*>(s.Memory()), std::size_t(s.Size()));
    };
    // Under pfDFM the file name is not written, only the stored bytes.
    EXPECT_EQ(written(wav).find("FileName"), std::string::npos);
    TSysWav res(nullptr);
    res.SetName("Res");
    res.SetFileName("/snd/a.wav");
    res.SetEventAlias("MailBeep");
    res.SetResourceName("DING");
    // The default source writes only the file name, and the resource name stays out.
    EXPECT_NE(written(res).find("/snd/a.wav"), std::string::npos);
    EXPECT_EQ(written(res).find("DING"), std::string::npos);
    res.SetPlayFrom(pfResource);
    const std::string bytes = written(res);
    EXPECT_NE(bytes.find("ResourceName"), std::string::npos);
    EXPECT_NE(bytes.find("DING"), std::string::npos);
    EXPECT_EQ(bytes.find("/snd/a.wav"), std::string::npos);
    EXPECT_EQ(bytes.find("MailBeep"), std::string::npos);
    res.SetPlayFrom(pfSystemEvent);
    EXPECT_NE(written(res).find("MailBeep"), std::string::npos);

    wav.SetPlayFrom(pfFile); // the bytes belong to pfDFM alone
    EXPECT_EQ(wav.DataSize(), 0u);
    // Removes the temporary folder so later runs start empty.
    std::filesystem::remove_all(dir);
}

// The real player: a short wave held in the form, played to its end. A
// machine without audio output must refuse it quietly.
TEST(SysWavDesktop, PlaysStoredWaveOrFailsQuietlyWithoutAudio) {
    // 100 ms of 16-bit mono silence at 22050 Hz.
    std::vector<unsigned char> w;
    // Appends v as n little-endian bytes, the byte order WAV headers use.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            w.push_back(std::uint8_t(v >> (8 * i)));
    };
    // 2205 samples is 100 ms at 22050 Hz, and at 2 bytes per 16-bit sample that gives 4410 data
    // bytes.
    const std::uint32_t bytes = 2205 * 2;
    w = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after this field: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the 4410 data bytes.
    put(36 + bytes, 4);
    for (char c : std::string("WAVEfmt "))
        w.push_back(std::uint8_t(c));
    // The fmt chunk holds size 16, PCM format 1, one channel, 22050 Hz, a byte rate of 22050 × 2 =
    // 44100, block align 2 and 16 bits per sample.
    put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
    for (char c : std::string("data"))
        w.push_back(std::uint8_t(c));
    put(bytes, 4);
    // The zero-filled samples make the silence.
    w.resize(w.size() + bytes);

    const auto dir = std::filesystem::temp_directory_path() / "qm-syscompvis-realwav";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "s.wav").string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), w.size());

    TSysWav wav(nullptr);
    wav.SetPlayFrom(pfDFM);
    wav.SetFileName(file);
    wav.SetAsyncPlay(false);
    // Deleting the file before the checks shows the wave was copied when the name was set.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(wav.DataSize(), w.size());
    // Without output, both the stored wave and the system event must return false, and the rest of
    // the test is skipped.
    if (!SysAudioOutputPresent()) {
        EXPECT_FALSE(wav.Play());
        wav.SetPlayFrom(pfSystemEvent);
        EXPECT_FALSE(wav.Play());
        GTEST_SKIP() << "no sound card or sound server on this machine";
    }
    EXPECT_TRUE(wav.Play());
    EXPECT_FALSE(SysSoundPlaying()); // a synchronous sound has ended
    wav.SetPlayFrom(pfSystemEvent);
    wav.SetEventAlias("SystemAsterisk");
    wav.SetAsyncPlay(true);
    // Looped async play keeps sounding after Play returns, so only Stop ends it.
    wav.SetLooped(true);
    EXPECT_TRUE(wav.Play());
    EXPECT_TRUE(SysSoundPlaying());
    wav.Stop();
    EXPECT_FALSE(SysSoundPlaying());
}

TEST(SysStartButton, PlacementThroughTheBackend) {
    TDesktopFake fake;
    TSysBackendScope scope(&fake);
    {
        // With HasButton still false, the button is not found and setters are ignored, leaving the
        // left edge at 0.
        TSysStartButtonProperties none(nullptr);
        EXPECT_FALSE(none.Found());
        none.SetButtonLeft(5);
        EXPECT_EQ(none.ButtonLeft(), 0);
    }
    // From here the fake reports a 50 by 30 button with its left edge at 10 and its top at 20.
    fake.HasButton = true;
    TSysStartButtonProperties b(nullptr);
    EXPECT_TRUE(b.Found());
    EXPECT_EQ(b.ButtonWidth(), 50);
    EXPECT_EQ(b.ButtonHeight(), 30);
    b.SetButtonLeft(10); // unchanged: not moved
    EXPECT_TRUE(fake.Moves.empty());
    // A new width sends one move: right is 10 + 80 = 90 and bottom is 20 + 30 = 50.
    b.SetButtonWidth(80);
    ASSERT_EQ(fake.Moves.size(), 1u);
    EXPECT_EQ(fake.Moves[0].Left, 10);
    EXPECT_EQ(fake.Moves[0].Top, 20);
    EXPECT_EQ(fake.Moves[0].Right, 90);
    EXPECT_EQ(fake.Moves[0].Bottom, 50);
    EXPECT_EQ(b.ButtonWidth(), 80);
}

} // namespace
