// Row lengths of the frame layouts that cross the shared block and reach the
// host: every side sizes its frames by these, so they cannot drift apart.
#pragma once

// v210: width / 6 groups of 16 bytes, rounded up to 128 bytes. A width that
// is not a multiple of 6 ends with a whole group where the row has room for
// it; nothing is ever written past the row. 0 for widths of 0 and below.
constexpr long long V210RowBytes(long long width) {
  return width <= 0 ? 0 : (width / 6 * 16 + 127) / 128 * 128;
}

// 24-bit BGR: 3 bytes a pixel, rounded up to 4. 0 for widths of 0 and below.
constexpr long long BgrRowBytes(long long pixels) {
  return pixels <= 0 ? 0 : (pixels * 3 + 3) / 4 * 4;
}

static_assert(V210RowBytes(1920) == 5120 && V210RowBytes(1280) == 3456 && V210RowBytes(6) == 128, "v210 rows");
static_assert(BgrRowBytes(1918) == 5756 && BgrRowBytes(1) == 4, "BGR rows");
