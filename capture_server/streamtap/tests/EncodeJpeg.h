// Test pictures made with libavcodec's JPEG encoders: a width x height picture whose planes a test
// paints, 4:2:0 by the MJPEG encoder, or lossless (SOF3, which libjpeg-turbo 2.1 cannot decode) by
// the "ljpeg" encoder in B G R or full-range YUV 4:2:0.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <functional>
#include <vector>

// The JPEG `encoder` makes of the picture `paint` draws into the frame's planes of `format`; empty
// when the encoder is missing or refuses the format.
inline std::vector<std::uint8_t> EncodeJpegWith(const char* encoder, AVPixelFormat format, int width, int height,
                                                const std::function<void(AVFrame&)>& paint) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return {};
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->pix_fmt = format;
  context->color_range = AVCOL_RANGE_JPEG;
  context->time_base = {1, 25};
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  AVPacket* packet = av_packet_alloc();
  std::vector<std::uint8_t> jpeg;
  if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
    paint(*frame);
    if (avcodec_send_frame(context, frame) == 0 && avcodec_send_frame(context, nullptr) == 0 &&
        avcodec_receive_packet(context, packet) == 0)
      jpeg.assign(packet->data, packet->data + packet->size);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return jpeg;
}

// The JPEG of the picture `paint` draws into the frame's Y, U and V planes; empty when the
// encoder is missing.
inline std::vector<std::uint8_t> EncodeYuv420Jpeg(int width, int height, const std::function<void(AVFrame&)>& paint) {
  return EncodeJpegWith("mjpeg", AV_PIX_FMT_YUVJ420P, width, height, paint);
}
