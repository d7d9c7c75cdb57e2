// Bar codes through libzint: the symbol is encoded into zint's vector form, whose bars and
// texts become drawing items scaled into the object's box (square modules for QR codes).
#include "report/layout/ObjectRenderer.h"

#include "platform/Text1251.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace Report {
namespace {

// Lets a unique_ptr own the zint symbol, so every early return in RenderBarCode frees it through
// ZBarcode_Delete.
struct TSymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

int Symbology(TBarCodeKind kind) {
  switch (kind) {
    case TBarCodeKind::Code128: return BARCODE_CODE128;
    case TBarCodeKind::Ean13: return BARCODE_EANX;
    case TBarCodeKind::QrCode: return BARCODE_QRCODE;
  }
  return BARCODE_CODE128;
}

// Draws the message in the object's own box, framed on all sides with a fixed colour and a 7 pt
// default font, in place of the bars.
void AddErrorText(const std::string& what, const TDrawItem& box, TPreparedReport& output, std::vector<TDrawItem>& items) {
  TDrawItem text = box;
  text.Kind = TDrawKind::Text;
  text.Text = what;
  text.Color = 0x0000FF;
  text.Fill = ColorNone;
  text.Frame = FrameAll;
  text.FrameColor = 0x0000FF;
  TFont font;
  font.SizePt = 7;
  text.FontIndex = output.FontIndex(font);
  items.push_back(std::move(text));
}

}  // namespace

void RenderBarCode(TBarCodeKind kind, const std::string& data1251, bool showText, const TDrawItem& box,
                   TPreparedReport& output, std::vector<TDrawItem>& items) {
  // Empty data draws nothing, not even an error box.
  if (data1251.empty()) return;
  std::unique_ptr<zint_symbol, TSymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) return AddErrorText("bar code: out of memory", box, output, items);
  symbol->symbology = Symbology(kind);
  symbol->show_hrt = showText ? 1 : 0;
  std::string data = data1251;
  // Only QR codes with some byte of 0x80 or above are converted and given an ECI; every other case
  // passes the 1251 bytes to zint unchanged.
  if (kind == TBarCodeKind::QrCode && std::any_of(data.begin(), data.end(), [](char c) { return c & 0x80; })) {
    data = platform::Cp1251ToUtf8(data1251);  // Cyrillic goes as UTF-8 with its ECI mark
    symbol->input_mode = UNICODE_MODE;
    symbol->eci = 26;
  }
  int error = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                                int(data.size()), 0);
  // Results below ZINT_ERROR are warnings and still draw; an error or a missing vector shows
  // zint's errtxt in the box instead.
  if (error >= ZINT_ERROR || !symbol->vector)
    return AddErrorText("bar code: " + std::string(symbol->errtxt), box, output, items);
  const zint_vector& vector = *symbol->vector;
  // Scales zint's vector units to page pixels per axis; the max with 1 avoids dividing by zero.
  // Example: a 200x80 box and a 100x50 vector give sx 2 and sy 1.6.
  double sx = box.W / std::max(1.0f, vector.width), sy = box.H / std::max(1.0f, vector.height);
  double ox = box.X, oy = box.Y;
  // QR modules stay square: both axes take the smaller scale and the symbol is centred, so in the
  // example both become 1.6 and ox moves by (200 - 160) / 2 = 20.
  if (kind == TBarCodeKind::QrCode) {
    sx = sy = std::min(sx, sy);
    ox += (box.W - vector.width * sx) / 2;
    oy += (box.H - vector.height * sy) / 2;
  }
  for (const zint_vector_rect* r = vector.rectangles; r; r = r->next) {
    TDrawItem bar;
    bar.Kind = TDrawKind::Shape;
    bar.NameIndex = box.NameIndex;
    bar.X = ox + r->x * sx;
    bar.Y = oy + r->y * sy;
    bar.W = r->width * sx;
    bar.H = r->height * sy;
    // Rectangles that zint gives colour 8 are filled white; every other bar takes the box's
    // colour.
    bar.Fill = r->colour == 8 ? ColorWhite : box.Color;
    items.push_back(bar);
  }
  for (const zint_vector_string* s = vector.strings; s; s = s->next) {
    TDrawItem text;
    text.Kind = TDrawKind::Text;
    text.NameIndex = box.NameIndex;
    text.Text = platform::Utf8ToCp1251(std::string(reinterpret_cast<const char*>(s->text), std::size_t(s->length)));
    TFont font = box.FontIndex >= 0 ? output.Fonts[std::size_t(box.FontIndex)] : TFont();
    // The zint font size is scaled to page pixels, then times 72/96 into points, and never goes
    // below 4 pt.
    font.SizePt = std::max(4.0, s->fsize * sy * 72.0 / 96.0);
    text.FontIndex = output.FontIndex(font);
    text.Color = box.Color;
    // Takes the larger of zint's width and one font size per character, so a string reported as
    // narrow still gets room.
    const double width = std::max<double>(s->width, s->fsize * s->length) * sx;
    text.W = width;
    // zint's x is the alignment anchor: left text starts there, right text ends there, centred
    // text has its middle there; a centred width of 40 starts 20 to the left.
    text.X = ox + s->x * sx - (s->halign == 1 ? 0 : s->halign == 2 ? width : width / 2);
    text.H = s->fsize * sy * 1.3;
    // zint's y is taken as the text's bottom, so the item starts one font size above it and is 1.3
    // font sizes tall.
    text.Y = oy + s->y * sy - s->fsize * sy;
    text.HAlign = s->halign == 1 ? THAlign::Left : s->halign == 2 ? THAlign::Right : THAlign::Center;
    text.WordWrap = false;
    items.push_back(std::move(text));
  }
}

}  // namespace Report
