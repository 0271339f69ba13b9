#include "video/video_encoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/video_reader.h"

namespace pond {
namespace {

using Picture = std::vector<std::uint32_t>;

// Picture i of a small scene: black, a lime dot that moves, a white mark and a red line; odd
// sizes, so that padding to even sizes shows.
Picture Scene(int w, int h, int i) {
  Picture p(static_cast<std::size_t>(w) * h, 0xff000000u);
  for (int x = 0; x < w; ++x) p[static_cast<std::size_t>(h / 2) * w + x] = 0xffff0000u;
  const int dx = (3 + 2 * i) % (w - 1), dy = (5 + i) % (h - 1);
  for (int y : {dy, dy + 1})
    for (int x : {dx, dx + 1}) p[static_cast<std::size_t>(y) * w + x] = 0xff00ff00u;
  p[0] = p[1] = p[w] = p[w + 1] = 0xffffffffu;
  // A colour first met in a later picture, as a trail is.
  for (int k = 0; k < i; ++k) p[static_cast<std::size_t>(h - 1) * w + k % w] = 0xff008000u;
  return p;
}

// Every pixel different from the last: what no encoder can shrink much.
Picture Noise(int w, int h, std::mt19937& random) {
  Picture p(static_cast<std::size_t>(w) * h);
  for (std::uint32_t& px : p) px = 0xff000000u | (random() & 0xffffffu);
  return p;
}

bool SameRgb(const Picture& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] & 0xffffffu) != b[i]) return false;
  return true;
}

class VideoEncoderTest : public testing::TempDirTest {
 protected:
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(VideoEncoderTest, LosslessRecordingDecodesToThePicturesGiven) {
  constexpr int W = 61, H = 37, N = 12, Fps = 10;
  std::vector<Picture> given;
  VideoEncoder video(Path("run.mkv"), {W, H, Fps, 3});
  for (int i = 0; i < N; ++i) {
    given.push_back(Scene(W, H, i));
    video.Add(given.back().data(), W * 4);
  }
  video.Finish();
  EXPECT_EQ(Entries(), std::vector<std::string>{"run.mkv"});

  const testing::DecodedVideo v = testing::ReadVideo(Path("run.mkv"));
  EXPECT_EQ(v.codec, "ffv1");
  EXPECT_EQ(v.width, W);
  EXPECT_EQ(v.height, H);
  EXPECT_NEAR(v.seconds, double(N) / Fps, 1e-3);
  ASSERT_EQ(v.frames.size(), std::size_t{N});
  for (int i = 0; i < N; ++i) {
    EXPECT_TRUE(SameRgb(given[i], v.frames[i])) << "frame " << i;
    EXPECT_NEAR(v.pts[i] * v.timeBase, double(i) / Fps, 1e-3);
  }
}

// Lossy formats keep the frame count and the time of each frame; a GIF keeps the pixels too
// while the pictures hold no more than 256 colours.
TEST_F(VideoEncoderTest, EveryFormatDecodesWithItsFrames) {
  constexpr int W = 61, H = 37, N = 20;
  struct Case {
    const char* name;
    const char* codec;
    int width, height;
    bool exact;
  };
  for (const Case& c : {Case{"a.mp4", "h264", W + 1, H + 1, false},
                        Case{"a.webm", "vp9", W + 1, H + 1, false},
                        Case{"a.GIF", "gif", W, H, true}}) {
    SCOPED_TRACE(c.name);
    VideoEncoder video(Path(c.name), {W, H, 25, 8});
    std::vector<Picture> given;
    for (int i = 0; i < N; ++i) {
      given.push_back(Scene(W, H, i));
      video.Add(given.back().data(), W * 4);
    }
    video.Finish();
    const testing::DecodedVideo v = testing::ReadVideo(Path(c.name));
    EXPECT_EQ(v.codec.substr(0, std::strlen(c.codec)), c.codec);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    ASSERT_EQ(v.frames.size(), std::size_t{N});
    for (int i = 0; c.exact && i < N; ++i)
      EXPECT_TRUE(SameRgb(given[i], v.frames[i])) << "frame " << i;
  }
}

TEST_F(VideoEncoderTest, RefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string path;
    VideoSettings settings;
    const char* text;
  };
  std::filesystem::create_directory(Path("folder.mp4"));
  for (const Case& c : {Case{Path("a.avi"), {8, 8}, "unknown video format (use .mp4"},
                        Case{Path("mp4"), {8, 8}, "unknown video format"},
                        Case{Path("a.mkv"), {0, 8}, "a frame of 0 x 8 pixels"},
                        Case{Path("a.mkv"), {8, 8, 0}, "0 frames per second"},
                        Case{Path("none/a.mkv"), {8, 8}, "No such file or directory"},
                        Case{Path("folder.mp4"), {8, 8}, "Is a directory"}}) {
    SCOPED_TRACE(c.path);
    try {
      VideoEncoder video(c.path, c.settings);
      ADD_FAILURE() << "not refused";
    } catch (const VideoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"folder.mp4"});
}

TEST_F(VideoEncoderTest, UnwritableFolderIsRefused) {
  testing::OpenToAll(dir_.string());
  std::filesystem::create_directory(Path("locked"));
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
  testing::Unprivileged nobody;
  if (!nobody.Ok()) GTEST_SKIP() << "permissions cannot be tested as this user";
  EXPECT_THROW(
      {
        try {
          VideoEncoder video(Path("locked/a.mp4"), {8, 8});
        } catch (const VideoError& e) {
          EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos)
              << e.what();
          throw;
        }
      },
      VideoError);
  EXPECT_TRUE(std::filesystem::is_empty(Path("locked")));
}

// A file system that fills up, as a file-size limit of this process shows it: the error names
// the file, and neither the video nor its temporary file is left (nor, under the leak checker,
// anything the muxer held: the GIF one keeps its last picture until the end). Full at once, as
// the header is written, or part of the way.
TEST_F(VideoEncoderTest, FullOutputLeavesNoFile) {
  for (const char* name : {"full.mkv", "full.gif"})
    for (const rlim_t limit : {rlim_t{10}, rlim_t{200'000}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(limit));
      std::string text;
      std::mt19937 random(7);
      try {
        const testing::FileSizeLimit full(limit);
        VideoEncoder video(Path(name), {160, 120, 25, 4});
        for (int i = 0; i < 40; ++i) video.Add(Noise(160, 120, random).data(), 160 * 4);
        video.Finish();
      } catch (const VideoError& e) {
        text = e.what();
      }
      EXPECT_NE(text.find("Cannot write \"" + Path(name) + "\": File too large"), std::string::npos)
          << text;
      EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(VideoEncoderTest, UnfinishedOrEmptyRecordingLeavesNoFile) {
  const Picture p = Scene(9, 9, 0);
  {
    VideoEncoder video(Path("a.mp4"), {9, 9});
    video.Add(p.data(), 9 * 4);
  }
  {
    VideoEncoder video(Path("b.gif"), {9, 9});
    video.Add(p.data(), 9 * 4);
    video.Abandon();
  }
  VideoEncoder video(Path("c.mkv"), {9, 9});
  try {
    video.Finish();
    ADD_FAILURE() << "an empty video was finished";
  } catch (const VideoError& e) {
    EXPECT_NE(std::string(e.what()).find("no frame was recorded"), std::string::npos);
  }
  EXPECT_TRUE(Entries().empty());
}

// A video is written as every file is: through a symbolic link (which stays), with the mode the
// umask gives (read, never changed), and a temporary file that a killed recording of the same
// file left is removed by the next one.
TEST_F(VideoEncoderTest, WrittenThroughALinkWithTheUmaskClearingAKilledOnesTemporary) {
  std::filesystem::create_directory(Path("real"));
  std::filesystem::create_symlink("real/v.mkv", Path("v.mkv"));
  std::ofstream(Path("real/.v.mkv.Ab12Cd.part")) << "left by a kill";
  const Picture p = Scene(9, 9, 0);
  const mode_t old = ::umask(027);
  {
    VideoEncoder video(Path("v.mkv"), {9, 9});
    video.Add(p.data(), 9 * 4);
    video.Finish();
  }
  EXPECT_EQ(::umask(old), 027u);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("v.mkv")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("real/v.mkv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Path("real")))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"v.mkv"});
}

}  // namespace
}  // namespace pond
