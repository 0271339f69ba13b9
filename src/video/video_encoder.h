#pragma once
// Video files made from pictures of 32-bit pixels (0xffRRGGBB in native byte order, as a
// QImage of Format_RGB32 holds them). The format follows the file's extension:
//   .mp4   H.264 (libx264), 4:2:0; an odd width or height gets one black column or row
//   .webm  VP9 (VP8 where VP9 is missing), 4:2:0, padded as .mp4
//   .gif   a palette of the colours met, in order of first appearance (exact up to 256)
//   .mkv   FFV1, lossless RGB: every frame decodes to the picture given, pixel for pixel
// Encoding runs on its own thread behind a short queue, so the caller only copies each
// picture. The file is written under a temporary name beside the final one and renamed when
// finished: a failed, abandoned or killed recording leaves nothing under the final name.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "storage/file_error.h"

namespace pond {

// A video cannot be made or written: the system's text with the file's name, or what is
// missing. A file error, so every caller reports it as it reports an unwritable output.
class VideoError : public FileError {
 public:
  using FileError::FileError;
};

enum class VideoFormat { Mp4, WebM, Gif, Mkv };

// The format named by the file's extension (any letter case); nullopt for any other name.
std::optional<VideoFormat> VideoFormatOf(const std::string& path);
// The extensions understood, for messages: ".mp4, .webm, .gif or .mkv".
const char* VideoExtensionsText();

struct VideoSettings {
  int width = 0, height = 0;  // of the pictures given, 1 to 16384
  int fps = 25;               // frames per second, 1 to 240
  int queue = 8;              // pictures waiting at most; Add waits while the queue is full
};

class VideoEncoder {
 public:
  // Opens the encoder and the temporary file. Throws VideoError: unknown extension, bad
  // settings, an encoder missing from this FFmpeg, an output that cannot be written.
  VideoEncoder(const std::string& path, const VideoSettings& settings);
  // Unfinished: the temporary file is removed.
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Queues a copy of one picture of the settings' size, the next frame. Throws VideoError
  // once encoding or writing has failed (the temporary file is then gone).
  void Add(const std::uint32_t* pixels, std::ptrdiff_t bytesPerLine);
  // Encodes what is queued, completes the file and gives it its name. Throws VideoError (and
  // removes the temporary file) when that fails or no frame was added.
  void Finish();
  // Drops the recording and its temporary file.
  void Abandon();

  std::int64_t FramesAdded() const;
  const std::string& Path() const;
  const VideoSettings& Settings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pond
