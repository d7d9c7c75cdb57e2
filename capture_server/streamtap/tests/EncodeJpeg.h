// Test pictures made with libavcodec's MJPEG encoder: a width x height 4:2:0 picture whose planes
// a test paints.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <functional>
#include <vector>

// The JPEG of the picture `paint` draws into the frame's Y, U and V planes; empty when the
// encoder is missing.
inline std::vector<std::uint8_t> EncodeYuv420Jpeg(int width, int height, const std::function<void(AVFrame&)>& paint) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUVJ420P;
  context->time_base = {1, 25};
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUVJ420P;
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
