#pragma once
// A video file read back through FFmpeg: every frame as 0xRRGGBB pixels, with the stream's
// size, codec and duration, for comparing a recording with the pictures it was made from.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pond::testing {

struct DecodedVideo {
  int width = 0, height = 0;
  std::string codec;
  double seconds = 0;  // the container's duration
  std::vector<std::int64_t> pts;  // of each frame, in the stream's time base
  double timeBase = 0;
  std::vector<std::vector<std::uint32_t>> frames;  // rows of width pixels, 0xRRGGBB
};

inline DecodedVideo ReadVideo(const std::string& path) {
  DecodedVideo v;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + path);
  struct Closer {
    AVFormatContext** f;
    AVCodecContext* c = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    ~Closer() {
      sws_freeContext(sws);
      av_packet_free(&packet);
      av_frame_free(&frame);
      avcodec_free_context(&c);
      avformat_close_input(f);
    }
  } closer{&fmt};
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("no video stream in " + path);
  AVStream* stream = fmt->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  closer.c = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(closer.c, stream->codecpar);
  if (avcodec_open2(closer.c, decoder, nullptr) < 0) throw std::runtime_error("no decoder");
  v.width = stream->codecpar->width;
  v.height = stream->codecpar->height;
  v.codec = decoder->name;
  v.timeBase = av_q2d(stream->time_base);
  if (fmt->duration != AV_NOPTS_VALUE) v.seconds = fmt->duration / double(AV_TIME_BASE);

  auto take = [&] {
    while (avcodec_receive_frame(closer.c, closer.frame) == 0) {
      AVFrame* f = closer.frame;
      closer.sws = sws_getCachedContext(closer.sws, f->width, f->height,
                                        static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                        AV_PIX_FMT_0RGB32, SWS_POINT, nullptr, nullptr, nullptr);
      // Conversion writes past a row's end in whole blocks: rows and buffer get room for it.
      const int stride = (f->width + 15) / 16 * 16;
      std::vector<std::uint32_t> padded(static_cast<std::size_t>(stride) * (f->height + 2));
      std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(padded.data())};
      const int lines[1] = {stride * 4};
      sws_scale(closer.sws, f->data, f->linesize, 0, f->height, planes, lines);
      std::vector<std::uint32_t> pixels;
      pixels.reserve(static_cast<std::size_t>(f->width) * f->height);
      for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
          pixels.push_back(padded[static_cast<std::size_t>(y) * stride + x] & 0xffffffu);
      v.frames.push_back(std::move(pixels));
      v.pts.push_back(f->best_effort_timestamp);
    }
  };
  while (av_read_frame(fmt, closer.packet) >= 0) {
    if (closer.packet->stream_index == index) avcodec_send_packet(closer.c, closer.packet);
    av_packet_unref(closer.packet);
    take();
  }
  avcodec_send_packet(closer.c, nullptr);
  take();
  return v;
}

}  // namespace pond::testing
