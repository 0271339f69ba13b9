/*
 * Turns pictures of 32-bit pixels into a video file through FFmpeg, on a thread of its own. Open
 * checks the settings, sets up temporary file, muxer and encoder, and starts the worker last. Add
 * copies a picture into a bounded queue; Work takes it out, EncodeOne converts and encodes it, and
 * the muxer's bytes reach the file through WritePacket and Seek. An error on the worker is kept in
 * failure and thrown by a later Add or Finish. Finish joins the worker before it frees FFmpeg's
 * objects and commits the file; Abandon drops the file instead.
 */
#include "video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "storage/atomic_file.h"

namespace pond {

namespace {

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string AvText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

struct CodecChoice {
  const char* muxer;
  std::vector<const char*> encoders;  // the first one present is taken
  AVPixelFormat pixels;
  bool evenSize;
};

// Mkv leaves the switch for the return below it. Its 0RGB32 has the layout of the pictures given,
// so EncodeOne copies rows there without converting them.
CodecChoice ChoiceFor(VideoFormat f) {
  switch (f) {
    case VideoFormat::Mp4:
      return {"mp4", {"libx264"}, AV_PIX_FMT_YUV420P, true};
    case VideoFormat::WebM:
      return {"webm", {"libvpx-vp9", "libvpx"}, AV_PIX_FMT_YUV420P, true};
    case VideoFormat::Gif:
      return {"gif", {"gif"}, AV_PIX_FMT_PAL8, false};
    case VideoFormat::Mkv:
      break;
  }
  return {"matroska", {"ffv1"}, AV_PIX_FMT_0RGB32, false};
}

// The colours met so far, each keeping the index it got first; past 256 the nearest is used.
class GrowingPalette {
 public:
  GrowingPalette() { std::fill(std::begin(colours_), std::end(colours_), 0xff000000u); }
  std::uint8_t Index(std::uint32_t rgb) {
    rgb &= 0xffffffu;
    // Neighbouring pixels often share a colour, so the last answer is tried before the map. The
    // count_ test keeps the initial lastRgb_ of 0 from passing for a black already entered.
    if (rgb == lastRgb_ && count_ > 0) return lastIndex_;
    std::uint8_t index;
    if (auto it = known_.find(rgb); it != known_.end()) {
      index = it->second;
    } else if (count_ < 256) {
      index = static_cast<std::uint8_t>(count_);
      colours_[count_++] = 0xff000000u | rgb;
      known_.emplace(rgb, index);
    } else {
      index = Nearest(rgb);
      // A nearest match can be remembered for good: at 256 entries the table no longer changes.
      known_.emplace(rgb, index);
    }
    lastRgb_ = rgb;
    lastIndex_ = index;
    return index;
  }
  const std::uint32_t* Colours() const { return colours_; }

 private:
  // Least sum of squared channel differences: 0x102030 against 0x112233 gives 1 + 4 + 9 = 14. On a
  // tie the lower index wins, as a later entry must be strictly nearer.
  std::uint8_t Nearest(std::uint32_t rgb) const {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < count_; ++i) {
      long d = 0;
      for (int shift : {0, 8, 16}) {
        const long a = (rgb >> shift) & 0xff, b = (colours_[i] >> shift) & 0xff;
        d += (a - b) * (a - b);
      }
      if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
    }
    return static_cast<std::uint8_t>(best);
  }
  // Unused entries are opaque black: an entry with no alpha would be taken for the transparent
  // one, and a colour given that index later would vanish.
  std::uint32_t colours_[256];
  // An int, since it has to reach 256, which a byte cannot hold.
  int count_ = 0;
  std::unordered_map<std::uint32_t, std::uint8_t> known_;
  std::uint32_t lastRgb_ = 0;
  std::uint8_t lastIndex_ = 0;
};

}  // namespace

std::optional<VideoFormat> VideoFormatOf(const std::string& path) {
  const std::string name = Lower(std::filesystem::path(path).filename().string());
  auto ends = [&](const char* ext) {
    const std::size_t n = std::strlen(ext);
    // Something must stand before the extension: "a.mp4" is accepted, a file named just ".mp4" is
    // not.
    return name.size() > n && name.compare(name.size() - n, n, ext) == 0;
  };
  if (ends(".mp4")) return VideoFormat::Mp4;
  if (ends(".webm")) return VideoFormat::WebM;
  if (ends(".gif")) return VideoFormat::Gif;
  if (ends(".mkv")) return VideoFormat::Mkv;
  return std::nullopt;
}

const char* VideoExtensionsText() { return ".mp4, .webm, .gif or .mkv"; }

// The FFmpeg objects have one user at a time: the caller in Open, the worker until it is joined,
// then the caller again. The mutex therefore guards the queue and the flags, not the encoder.
struct VideoEncoder::Impl {
  std::string path;    // as given, for messages
  std::optional<FileWriter> file;  // the temporary file until Finish puts it in place
  int fd = -1;                     // its descriptor, for the muxer's writes
  VideoSettings settings;
  int frameW = 0, frameH = 0;  // encoded size (padded for 4:2:0)
  VideoFormat format = VideoFormat::Mkv;

  AVFormatContext* mux = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  GrowingPalette palette;
  int ioErrno = 0;  // the system's error of the last failed write or seek

  // The queue between the caller and the encoding thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<std::uint32_t>> queued;
  std::vector<std::vector<std::uint32_t>> spare;
  bool closing = false;   // no more pictures: flush and end
  bool busy = false;      // the thread holds a picture
  std::string failure;    // set once encoding or writing failed
  std::thread worker;
  std::int64_t added = 0;
  bool finished = false;

  ~Impl() {
    // The thread goes first, because it still uses the contexts and the descriptor that the next
    // two calls take away. After a completed Finish all three find nothing left to do.
    StopWorker();
    Release();
    RemoveTemp();
  }

  [[noreturn]] void Fail(const std::string& text) { throw VideoError(text); }

  std::string WriteText(int err) const { return SystemErrorText("Cannot write", path, err); }

  void Open(const std::string& p, const VideoSettings& s) {
    path = p;
    settings = s;
    // Failures come back as this class's errors; FFmpeg's own chatter would only muddle the
    // caller's output (a progress bar, a terminal).
    static std::once_flag quiet;
    // The log level belongs to the whole process, so this quiets any other use of FFmpeg in the
    // program as well.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    const std::optional<VideoFormat> f = VideoFormatOf(p);
    if (!f)
      Fail("Cannot record \"" + p + "\": unknown video format (use " + VideoExtensionsText() +
           ")");
    format = *f;
    if (s.width < 1 || s.height < 1 || s.width > 16384 || s.height > 16384)
      Fail("Cannot record \"" + p + "\": a frame of " + std::to_string(s.width) + " x " +
           std::to_string(s.height) + " pixels");
    if (s.fps < 1 || s.fps > 240)
      Fail("Cannot record \"" + p + "\": " + std::to_string(s.fps) + " frames per second");
    // With a queue of 0 the wait in Add could not end in normal running, since 0 < 0 is false.
    if (s.queue < 1) settings.queue = 1;

    const CodecChoice choice = ChoiceFor(format);
    const AVCodec* encoder = nullptr;
    for (const char* name : choice.encoders)
      if ((encoder = avcodec_find_encoder_by_name(name))) break;
    if (!encoder)
      Fail(std::string("Cannot record \"") + p + "\": this FFmpeg has no " + choice.encoders[0] +
           " encoder");
    frameW = s.width;
    frameH = s.height;
    // 4:2:0 keeps one colour sample for 2 x 2 pixels, so odd sizes are rounded up: 101 x 75 is
    // encoded as 102 x 76.
    if (choice.evenSize) {
      frameW += frameW % 2;
      frameH += frameH % 2;
    }

    try {
      file.emplace(p);
    } catch (const FileError& e) {
      Fail(e.what());
    }
    fd = file->Descriptor();

    if (avformat_alloc_output_context2(&mux, nullptr, choice.muxer, nullptr) < 0 || !mux)
      Fail("Cannot record \"" + p + "\": this FFmpeg has no " + choice.muxer + " writer");
    constexpr int IoBuffer = 1 << 16;
    // The buffer has to come from FFmpeg's allocator, as libavformat may replace it. Once the
    // context exists it is reached through io->buffer, which is what Release frees; until then it
    // is ours to free.
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBuffer));
    io = avio_alloc_context(buffer, IoBuffer, 1, this, nullptr, &Impl::WritePacket, &Impl::Seek);
    if (!io) {
      av_free(buffer);
      Fail("Cannot record \"" + p + "\": out of memory");
    }
    mux->pb = io;
    // Tells libavformat that the output is the caller's, to be neither opened nor closed by it.
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;

    codec = avcodec_alloc_context3(encoder);
    codec->width = frameW;
    codec->height = frameH;
    codec->pix_fmt = choice.pixels;
    // One tick per picture, so a frame's pts is simply its number: at 25 frames per second, pts 50
    // is the picture at 2 seconds.
    codec->time_base = AVRational{1, s.fps};
    codec->framerate = AVRational{s.fps, 1};
    codec->thread_count = 1;  // this thread beside the caller's is the whole cost
    // The tags name what swscale's default conversion produces, BT.601 in limited range. Without
    // them a player may assume other coefficients and show shifted colours.
    if (choice.pixels == AV_PIX_FMT_YUV420P) {
      codec->colorspace = AVCOL_SPC_SMPTE170M;
      codec->color_primaries = AVCOL_PRI_SMPTE170M;
      codec->color_trc = AVCOL_TRC_SMPTE170M;
      codec->color_range = AVCOL_RANGE_MPEG;
    }
    AVDictionary* options = nullptr;
    const std::string encoderName = encoder->name;
    if (encoderName == "libx264") {
      av_dict_set(&options, "preset", "superfast", 0);
      av_dict_set(&options, "crf", "18", 0);
    } else if (encoderName == "libvpx-vp9" || encoderName == "libvpx") {
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "crf", "20", 0);
      // Without a target bit rate VP9 encodes at constant quality, steered by crf alone. VP8 needs
      // a target beside its crf and gets 4 Mbit/s.
      codec->bit_rate = 0;
      if (encoderName == "libvpx") codec->bit_rate = 4'000'000;
    } else if (encoderName == "ffv1") {
      codec->level = 3;
      // Every FFV1 frame is a key frame, so a player can start decoding at any of them.
      codec->gop_size = 1;
    }
    // Some containers keep the codec's headers once, in the file's own header. The encoder must
    // know this before it is opened, so the muxer is created first.
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(codec, encoder, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the opening worked.
    av_dict_free(&options);
    if (opened < 0)
      Fail("Cannot record \"" + p + "\": the " + encoderName + " encoder refused (" +
           AvText(opened) + ")");

    stream = avformat_new_stream(mux, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0)
      Fail("Cannot record \"" + p + "\": out of memory");
    // A wish only: writing the header may replace the stream's time base, which is why EncodeOne
    // rescales each packet from the codec's base.
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    if (int err = avformat_write_header(mux, nullptr); err < 0) Fail(MuxText(err));

    frame = av_frame_alloc();
    packet = av_packet_alloc();
    frame->format = codec->pix_fmt;
    frame->width = frameW;
    frame->height = frameH;
    if (!frame || !packet || av_frame_get_buffer(frame, 0) < 0)
      Fail("Cannot record \"" + p + "\": out of memory");
    if (choice.pixels == AV_PIX_FMT_YUV420P) {
      // Both sizes are the same, so swscale changes the colour format and does not resize.
      sws = sws_getContext(frameW, frameH, AV_PIX_FMT_0RGB32, frameW, frameH, AV_PIX_FMT_YUV420P,
                           SWS_POINT, nullptr, nullptr, nullptr);
      if (!sws) Fail("Cannot record \"" + p + "\": no conversion to 4:2:0");
    }
    // Started last, when everything Work touches exists. From here until the join, the caller's
    // thread leaves the FFmpeg objects alone.
    worker = std::thread([this] { Work(); });
  }

  // A write failure is told by the system's text; anything else by FFmpeg's.
  std::string MuxText(int err) const {
    if (ioErrno) return WriteText(ioErrno);
    return "Cannot write \"" + path + "\": " + AvText(err);
  }

  // The muxer expects all bytes written or an error, while write may take fewer. If 40000 of 65536
  // bytes go out, the next round starts at byte 40000 with 25536 left. The errno is kept so that
  // MuxText can give the system's reason.
  static int WritePacket(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Impl*>(opaque);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        self->ioErrno = errno;
        return AVERROR(errno);
      }
      done += static_cast<int>(n);
    }
    return size;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    // A request for the file's size, which must not move the position.
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(self->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t at = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    if (at < 0) {
      self->ioErrno = errno;
      return AVERROR(errno);
    }
    return at;
  }

  // Encodes pictures in the order queued until closing is set and the queue is empty. After a
  // failure it goes on taking pictures but no longer encodes them. Only this thread writes
  // failure, so it reads it without the lock; writing takes the lock because Add reads it.
  void Work() {
    for (;;) {
      std::vector<std::uint32_t> picture;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closing || !queued.empty(); });
        // The wait ends with an empty queue only when closing is set; with pictures left, they
        // come first.
        if (queued.empty()) break;
        picture = std::move(queued.front());
        queued.pop_front();
        busy = true;
      }
      std::string error;
      if (failure.empty()) error = EncodeOne(&picture);
      {
        std::lock_guard lock(mutex);
        busy = false;
        if (!error.empty() && failure.empty()) failure = error;
        // The buffer goes back to Add, which saves an allocation for the next picture.
        spare.push_back(std::move(picture));
      }
      changed.notify_all();
    }
    std::string error;
    // Encoders may hold pictures back, and without this flush the last ones would be missing from
    // the file.
    if (failure.empty()) error = EncodeOne(nullptr);
    // Written after a failure too: the trailer is where a muxer lets go of what it holds (the
    // GIF one its last packet), which freeing the context does not do.
    const int trailer = av_write_trailer(mux);
    if (error.empty() && failure.empty()) {
      if (trailer < 0) error = MuxText(trailer);
      // avio_flush returns nothing, so a failed write of the last buffered bytes shows only in
      // io->error or ioErrno.
      avio_flush(io);
      if (error.empty() && (io->error < 0 || ioErrno)) error = MuxText(io->error);
    }
    std::lock_guard lock(mutex);
    if (!error.empty() && failure.empty()) failure = error;
  }

  // Encodes one picture (nullptr: flushes the encoder) and writes what comes out. "" when
  // all went well, else the error's text.
  std::string EncodeOne(const std::vector<std::uint32_t>* picture) {
    AVFrame* in = nullptr;
    if (picture) {
      // The encoder may still hold a reference to the last picture's buffer; writing into it would
      // alter a frame not yet encoded.
      if (av_frame_make_writable(frame) < 0) return "Cannot record \"" + path + "\": out of memory";
      const auto* src = reinterpret_cast<const std::uint8_t*>(picture->data());
      const int srcLine = frameW * 4;
      if (codec->pix_fmt == AV_PIX_FMT_YUV420P) {
        const std::uint8_t* planes[1] = {src};
        const int lines[1] = {srcLine};
        sws_scale(sws, planes, lines, 0, frameH, frame->data, frame->linesize);
      } else if (codec->pix_fmt == AV_PIX_FMT_PAL8) {
        for (int y = 0; y < frameH; ++y) {
          const std::uint32_t* row = picture->data() + static_cast<std::size_t>(y) * frameW;
          std::uint8_t* out = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
          for (int x = 0; x < frameW; ++x) out[x] = palette.Index(row[x]);
        }
        // The palette travels with each frame and may have grown while this one was indexed, so it
        // is copied after the pixels.
        std::memcpy(frame->data[1], palette.Colours(), 256 * 4);
      } else {
        for (int y = 0; y < frameH; ++y)
          std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                      src + static_cast<std::ptrdiff_t>(y) * srcLine, static_cast<std::size_t>(srcLine));
      }
      frame->pts = encodedFrames++;
      in = frame;
    }
    int err = avcodec_send_frame(codec, in);
    if (err < 0) return "Cannot record \"" + path + "\": " + AvText(err);
    for (;;) {
      err = avcodec_receive_packet(codec, packet);
      // Both are normal ends: EAGAIN means the encoder wants another picture, EOF that the flush
      // is complete.
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
      if (err < 0) return "Cannot record \"" + path + "\": " + AvText(err);
      // From picture numbers to the stream's ticks: at 25 frames per second and a stream base of
      // 1/1000, pts 3 becomes 120 and the duration 40.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->duration = av_rescale_q(1, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The call takes over the packet's data and leaves the packet blank, ready for the next
      // receive.
      err = av_interleaved_write_frame(mux, packet);
      if (err < 0) return MuxText(err);
    }
  }
  std::int64_t encodedFrames = 0;

  void Add(const std::uint32_t* pixels, std::ptrdiff_t bytesPerLine) {
    std::vector<std::uint32_t> picture;
    {
      std::unique_lock lock(mutex);
      if (finished) Fail("Cannot record \"" + path + "\": the recording has ended");
      // The picture being encoded counts towards the limit: with a queue of 8 and the worker busy,
      // Add waits once 7 are queued. A failure ends the wait too.
      changed.wait(lock, [this] {
        return !failure.empty() || queued.size() + (busy ? 1 : 0) < static_cast<std::size_t>(settings.queue);
      });
      if (!failure.empty()) {
        const std::string text = failure;
        // Abandon takes the same mutex, which is not recursive, so holding it here would deadlock.
        lock.unlock();
        Abandon();
        Fail(text);
      }
      if (!spare.empty()) {
        picture = std::move(spare.back());
        spare.pop_back();
      }
    }
    // The padding of a 4:2:0 picture stays black: rows copy only the given width.
    picture.resize(static_cast<std::size_t>(frameW) * frameH, 0xff000000u);
    const auto* src = reinterpret_cast<const std::uint8_t*>(pixels);
    for (int y = 0; y < settings.height; ++y)
      std::memcpy(picture.data() + static_cast<std::size_t>(y) * frameW, src + y * bytesPerLine,
                  static_cast<std::size_t>(settings.width) * 4);
    {
      std::lock_guard lock(mutex);
      queued.push_back(std::move(picture));
      ++added;
    }
    changed.notify_all();
  }

  void StopWorker() {
    {
      std::lock_guard lock(mutex);
      closing = true;
      if (!finished) queued.clear();  // an abandoned recording encodes nothing more
    }
    changed.notify_all();
    // Not joinable when Open failed before starting the thread, or when it was joined earlier, so
    // a repeated call is harmless to the join.
    if (worker.joinable()) worker.join();
  }

  // The order matters: the worker drains the queue and writes the trailer, the join makes its
  // result visible, the contexts are freed, and then the file gets its final name. A second call
  // returns at once.
  void Finish() {
    if (finished) return;
    if (added == 0) {
      Abandon();
      Fail("Cannot record \"" + path + "\": no frame was recorded");
    }
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
    finished = true;
    std::string error = failure;
    Release();
    if (error.empty()) {
      try {
        file->Commit();
      } catch (const FileError& e) {
        error = e.what();
      }
    }
    fd = -1;
    if (!error.empty()) {
      RemoveTemp();
      Fail(error);
    }
    file.reset();
  }

  void Abandon() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    StopWorker();
    Release();
    RemoveTemp();
  }

  // Each pointer it tests or frees ends up null, so it can run again or after a half-finished
  // Open. The stream belongs to mux and goes with it.
  void Release() {
    if (sws) sws_freeContext(sws), sws = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (mux) {
      // The io context is already freed, so mux must not keep pointing to it.
      mux->pb = nullptr;
      avformat_free_context(mux);
      mux = nullptr;
    }
  }

  void RemoveTemp() {
    // The descriptor belongs to file and is only forgotten here, not closed.
    fd = -1;
    file.reset();
  }
};

VideoEncoder::VideoEncoder(const std::string& path, const VideoSettings& settings)
    : impl_(std::make_unique<Impl>()) {
  // If Open throws, impl_ is already built and its destructor clears away whatever was set up.
  impl_->Open(path, settings);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::Add(const std::uint32_t* pixels, std::ptrdiff_t bytesPerLine) {
  impl_->Add(pixels, bytesPerLine);
}

void VideoEncoder::Finish() { impl_->Finish(); }
void VideoEncoder::Abandon() { impl_->Abandon(); }
std::int64_t VideoEncoder::FramesAdded() const { return impl_->added; }
const std::string& VideoEncoder::Path() const { return impl_->path; }
const VideoSettings& VideoEncoder::Settings() const { return impl_->settings; }

}  // namespace pond
