// Songs that are not what they claim: each gets a clear message, reads nothing it should not, and
// leaves no child process and no temporary file behind.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "media/audio.h"
#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Every test builds its songs in dir and passes them to failure or analyze_audio; the leftover
// checks in TearDown then apply to all of them, including those that expect success.
class BadInputTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir spill;  // the analysis' temporary files go here, so that leftovers would show
    // Declared after spill because members are initialised in order and this one reads that
    // directory's path.
    ScopedEnv tmpdir{"TMPDIR", spill.path().string()};

    // Runs before the members are destroyed, so spill still exists and can be listed.
    void TearDown() override {
        EXPECT_TRUE(child_pids().empty()) << "a child process was left behind";
        EXPECT_TRUE(spill.entries().empty()) << "a temporary file was left behind";
    }

    // The message analyze_audio fails with (decode_audio must agree).
    std::string failure(const fs::path& song) {
        // Stays empty when decode_audio succeeds, so the comparison below also catches a song that
        // only one of the two functions refuses.
        std::string decode_message;
        try {
            decode_audio(song);
        } catch (const MediaError& error) {
            decode_message = error.what();
        }
        try {
            analyze_audio(song);
        } catch (const MediaError& error) {
            EXPECT_EQ(decode_message, error.what());
            return error.what();
        }
        // Reached only when analyze_audio accepts the song; the empty result then fails the
        // caller's own check too.
        ADD_FAILURE() << "no error for " << song;
        return {};
    }

    // One second of a 440 Hz tone, which gives 30 frames at the default rate.
    fs::path sine_mp3(const std::string& name) {
        make_media({"-f", "lavfi", "-i", "sine=f=440:d=1", (dir / name).string()});
        return dir / name;
    }
};

// Matches the fixed beginning and the exit status but not the command quoted between them, which
// differs from song to song. A refusal made before the tool starts has another text and does not
// pass.
bool is_tool_failure(const std::string& message) {
    return message.starts_with("FFmpeg no pudo decodificar el audio: la orden «") &&
           message.find("» terminó con el estado 1.") != std::string::npos;
}

TEST_F(BadInputTest, MissingFile) {
    EXPECT_EQ(failure(dir / "missing.mp3"), "No se encontró el archivo: " + (dir / "missing.mp3").string());
}

TEST_F(BadInputTest, FilesThatAreNotSongsFailInTheTool) {
    std::ofstream(dir / "text.mp3") << "this is not audio at all\n";
    // Opening the stream is enough to create a file of zero bytes.
    std::ofstream(dir / "empty.wav");
    // A well-formed media file that has pictures but no audio stream, unlike the two broken files
    // above.
    make_media(
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=1", (dir / "video-only.m4a").string()});
    for (const char* name : {"text.mp3", "empty.wav", "video-only.m4a"}) {
        const std::string message = failure(dir / name);
        EXPECT_TRUE(is_tool_failure(message)) << message;
        // The "file:" prefix makes FFmpeg take the rest as a plain file name, even when it
        // contains a colon that would otherwise select a protocol.
        EXPECT_NE(message.find("file:" + (dir / name).string()), std::string::npos) << "names the command";
    }
}

TEST_F(BadInputTest, WavWithoutSamples) {
    // A valid header with an empty data chunk.
    const unsigned char header[] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                    'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                    1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58, 1,   0,   2,
                                    0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    std::ofstream(dir / "silent.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(header), sizeof header);
    // A different text from the tool failures: the complaint is about a result without samples,
    // not about the exit status.
    EXPECT_EQ(failure(dir / "silent.wav"), "El audio no contiene muestras decodificables.");
}

TEST_F(BadInputTest, OddFileNamesWork) {
    // Made before the directory changes, then copied under each odd name, so only the name differs
    // between the runs.
    const fs::path plain = sine_mp3("plain.mp3");
    // Relative names, so that the first one reaches us beginning with "-".
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    for (const char* name : {"-i.mp3", "a:b.mp3", "concat:x.mp3", "canción con espacios ñ 歌.mp3"}) {
        fs::copy_file(plain, name);
        EXPECT_EQ(analyze_audio(name).frame_count(), 30) << name;
    }
    // The working directory belongs to the whole process, so the tests that follow need it back.
    fs::current_path(previous);
}

TEST_F(BadInputTest, ProtocolAndPipeFormsAreNotFiles) {
    LoopbackListener listener;
    // The song has to exist: FFmpeg would gladly join "concat:a|a" into two seconds of sound, so a
    // path handed over unchecked would show up as a missing error.
    const fs::path a = sine_mp3("a.mp3");
    for (const std::string& path :
         {"concat:" + a.string() + "|" + a.string(), std::string("pipe:0"), listener.url("song.mp3")})
        EXPECT_EQ(failure(path), "No se encontró el archivo: " + path);
    // The message alone would not prove that the address was left alone; the listener does.
    EXPECT_FALSE(listener.connected());
}

TEST_F(BadInputTest, PlaylistAndConcatScriptDisguisedAsSongsReadNothing) {
    LoopbackListener listener;
    // A playable song, so a playlist or script that was followed to its first entry could yield
    // sound instead of the expected error.
    const fs::path other = sine_mp3("other.mp3");
    std::ofstream(dir / "playlist.mp3") << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                        << other.string() << "\n#EXTINF:10,\n"
                                        << listener.url("x.mp3") << "\n#EXT-X-ENDLIST\n";
    std::ofstream(dir / "script.mp3")
        << "ffconcat version 1.0\nfile '" << other.string() << "'\nfile '" << listener.url("y.mp3") << "'\n";
    for (const char* name : {"playlist.mp3", "script.mp3"}) {
        const std::string message = failure(dir / name);
        // Unlike the protocol forms, these are regular files that do reach the tool, and it is the
        // tool that must give up on them.
        EXPECT_TRUE(is_tool_failure(message)) << message;
    }
    EXPECT_FALSE(listener.connected());
}

TEST_F(BadInputTest, NonRegularFilesAreRefusedBeforeTheToolStarts) {
    // A stand-in tool that would leave a mark if it ever ran.
    const fs::path mark = dir / "tool-ran";
    ScopedEnv tool("BV_VISUALIZER_FFMPEG",
                   write_script(dir / "ffmpeg", "touch '" + mark.string() + "'").string());
    // Opening a pipe that has no writer blocks, so a missing type check would hang here rather
    // than give a wrong message.
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.mp3");
    EXPECT_EQ(
        failure(dir / "fifo.mp3"),
        "La ruta no es un archivo normal (tubería, dispositivo o similar): " + (dir / "fifo.mp3").string());
    // A device that supplies bytes without end, so reading it to the finish would never return.
    EXPECT_EQ(failure("/dev/zero"),
              "La ruta no es un archivo normal (tubería, dispositivo o similar): /dev/zero");
    EXPECT_EQ(failure(dir / "folder.mp3"),
              "La ruta es una carpeta, no un archivo: " + (dir / "folder.mp3").string());
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(BadInputTest, PicturesAndVideoBesideTheAudioAreIgnored) {
    // The same coded audio alone and next to a video track or a large cover picture.
    make_media({"-f", "lavfi", "-i", "sine=f=330:d=1.5", "-c:a", "aac", (dir / "plain.m4a").string()});
    // Copying the audio stream instead of encoding it again keeps the coded data identical, which
    // is what allows the exact comparisons at the end.
    make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1.5", "-i",
                (dir / "plain.m4a").string(), "-map", "0:v", "-map", "1:a", "-c:a", "copy",
                (dir / "with-video.m4a").string()});
    make_media({"-f", "lavfi", "-i", "sine=f=330:d=1.5", (dir / "plain.mp3").string()});
    // Random noise hardly compresses, so the PNG stays close to its 3 MB of raw pixels.
    make_media(
        {"-f", "lavfi", "-i",
         "nullsrc=size=1000x1000,format=rgb24,geq=r='random(1)*255':g='random(2)*255':b='random(3)*255'",
         "-frames:v", "1", (dir / "cover.png").string()});
    // The attached_pic flag marks the picture as cover art rather than an ordinary video track.
    make_media({"-i", (dir / "cover.png").string(), "-i", (dir / "plain.mp3").string(), "-map", "0", "-map",
                "1", "-c", "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3",
                (dir / "with-cover.mp3").string()});
    // A second and a half of MP3 is far below this size, so passing it shows that the cover really
    // was embedded.
    ASSERT_GT(fs::file_size(dir / "with-cover.mp3"), 1'000'000u);
    for (const auto& [plain, dressed] :
         {std::pair{"plain.m4a", "with-video.m4a"}, {"plain.mp3", "with-cover.mp3"}}) {
        const auto expected = analyze_audio(dir / plain);
        const auto actual = analyze_audio(dir / dressed);
        EXPECT_EQ(actual.frame_count(), expected.frame_count()) << dressed;
        // Compared without a tolerance: an extra stream may not shift or change a single value.
        EXPECT_EQ(actual.bands, expected.bands) << dressed;
        EXPECT_EQ(actual.onset, expected.onset) << dressed;
    }
}

TEST_F(BadInputTest, MissingOrUnusableTool) {
    // Made first, while the real tool can still be found.
    const fs::path song = sine_mp3("song.mp3");
    const fs::path not_executable = dir / "ffmpeg";
    // A newly created file has no execute permission, so it exists under the right name but cannot
    // be run.
    std::ofstream(not_executable) << "#!/bin/sh\n";
    ScopedEnv tool("BV_VISUALIZER_FFMPEG", not_executable.string());
    ScopedEnv path("PATH", dir.path().string());  // holds only the non-executable "ffmpeg"
    ScopedEnv home("HOME", dir.path().string());
    // A tool that is present but cannot be run has to give the same message as one that is absent.
    EXPECT_EQ(failure(song), FFMPEG_NOT_FOUND);
}

}  // namespace
}  // namespace tarvik::media
