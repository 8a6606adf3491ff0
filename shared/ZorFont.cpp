/*
 * Builds a GDI font and keeps the values it was built from. SetFont fills in what the caller left
 * out and goes through CreateFont, which stores the values with StoreValues and then replaces the
 * handle. An owned handle is deleted on replacement and in the destructor, so a handle returned
 * earlier must not be used after either.
 */
#include "ZorFont.h"

#include <tchar.h>

ZorFont::~ZorFont() {
  if (handle_ && owns_) DeleteObject(handle_);
}

void ZorFont::StoreValues(const TCHAR* face, int size, int flags, int weight, int colour) {
  if (face) {
    _tcsncpy(face_, face, FontFaceMax);
    face_[FontFaceMax] = 0;
  }
  size_ = size;
  flags_ = flags;
  weight_ = weight;
  colour_ = colour;
}

HFONT ZorFont::CreateFont(const TCHAR* face, int size, int flags, int weight, int colour, int mode) {
  StoreValues(face, size, flags, weight, colour);
  int height = size;
  if (!(mode & FontSizeInPixels)) {
    HDC screen = GetDC(nullptr);
    // A negative height asks GDI for the character height, without internal leading: 12 points at
    // 96 dpi give -16. In pixel mode the size is passed on as it is.
    height = -MulDiv(size, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
  }
  LOGFONT description = {};
  description.lfHeight = height;
  description.lfWeight = weight ? weight : FW_NORMAL;
  description.lfItalic = (flags & FontItalic) ? TRUE : FALSE;
  description.lfCharSet = ANSI_CHARSET;
  description.lfOutPrecision = OUT_DEFAULT_PRECIS;
  description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  description.lfQuality = PROOF_QUALITY;
  description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  lstrcpyn(description.lfFaceName, face_, LF_FACESIZE);
  if (handle_ && owns_) DeleteObject(handle_);
  handle_ = CreateFontIndirect(&description);
  owns_ = true;
  return handle_;
}

HFONT ZorFont::SetFont(const TCHAR* face, int size, int flags, int weight, int colour, int mode) {
  // face_ may be passed back in: copy it before CreateFont overwrites it.
  TCHAR keptFace[FontFaceMax + 1];
  _tcsncpy(keptFace, face ? face : face_, FontFaceMax);
  keptFace[FontFaceMax] = 0;
  return CreateFont(keptFace, size ? size : size_, flags ? flags : flags_, weight ? weight : weight_,
                    colour == FontKeepColour ? colour_ : colour, mode);
}
