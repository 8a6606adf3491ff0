// The picture size read from a movie atom, on bytes that a hostile file can
// put in the type check's first bytes. Runs natively too, under the
// sanitizers, which stop at any read or copy a movie atom should not cause.
#include "MovieFrameSize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Atom(const char* type, const std::string& body) {
  const size_t size = body.size() + 8;
  std::string atom = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  return atom + type + body;
}

struct Reads {
  const std::string* bytes;
  std::vector<size_t> counts;
};

// Reads from memory and remembers what it was asked for.
size_t RecordedRead(void* context, uint64_t offset, void* buffer, size_t count) {
  auto* reads = static_cast<Reads*>(context);
  reads->counts.push_back(count);
  if (offset >= reads->bytes->size()) return 0;
  const size_t n = std::min(count, static_cast<size_t>(reads->bytes->size() - offset));
  std::memcpy(buffer, reads->bytes->data() + offset, n);
  return n;
}

TEST(MovieFrameSize, AHeaderOnlyMovieAtomHasNoSizeAndAsksForNoBytes) {
  const std::string ftyp = Atom("ftyp", "qt  " + std::string(4, '\0'));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"with an atom after it", ftyp + Atom("moov", "") + Atom("free", std::string(8, 'x'))},
               {"first, with an atom after it", Atom("moov", "") + Atom("wide", "")},
               {"last", ftyp + Atom("moov", "")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int width = -1, height = -1;
    EXPECT_FALSE(ReadMovieFrameSize(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), width, height));
    EXPECT_EQ(-1, width);
    EXPECT_EQ(-1, height);
    Reads reads{&c.bytes, {}};
    EXPECT_FALSE(ReadMovieFrameSize(RecordedRead, &reads, c.bytes.size(), width, height));
    for (size_t count : reads.counts) EXPECT_NE(0u, count) << "a read of no bytes, into no buffer";
  }
}

}  // namespace
