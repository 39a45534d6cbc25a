// Tests of the map file decoders: header checks and fields, annotation texts,
// the index sample table, record framing and inflation, and randomised
// mutations of valid bytes that must never make a decoder read or write
// outside its buffers.
#include "mapengine/format/store/RmfFileFormat.h"
#include "tests/mapengine/format/store/InflateFault.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using rmf::RmfRecordStatus;

// ---- a tiny writer ----------------------------------------------------------------

class ByteWriter {
 public:
  // Starts as `size` zero bytes; any later write past the end grows the buffer with zeros, so a
  // writer built empty can still place a field at any offset.
  explicit ByteWriter(std::size_t size = 0) : bytes_(size, 0) {}

  // All wider writes end up here, so the buffer grows before every store: writing at 600 into a
  // 500-byte image leaves bytes 500..599 zero and makes the size 601.
  ByteWriter& U8(std::size_t at, std::uint8_t v) {
    Grow(at + 1);
    bytes_[at] = v;
    return *this;
  }
  // Little-endian: U16(4, 0x1234) puts 0x34 at 4 and 0x12 at 5.
  ByteWriter& U16(std::size_t at, std::uint16_t v) {
    U8(at, static_cast<std::uint8_t>(v));
    return U8(at + 1, static_cast<std::uint8_t>(v >> 8));
  }
  // Two U16 calls, low half first, so 0x00112233 lands as 33 22 11 00.
  ByteWriter& U32(std::size_t at, std::uint32_t v) {
    U16(at, static_cast<std::uint16_t>(v));
    return U16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  // Sixteen bytes in the order x1, y1, x2, y2; the unsigned cast stores negative coordinates as
  // their two's-complement bit pattern.
  ByteWriter& Rect(std::size_t at, const TiRect& r) {
    U32(at, static_cast<std::uint32_t>(r.x1));
    U32(at + 4, static_cast<std::uint32_t>(r.y1));
    U32(at + 8, static_cast<std::uint32_t>(r.x2));
    return U32(at + 12, static_cast<std::uint32_t>(r.y2));
  }
  // Appends after the current end whatever offsets were written before, so tests Append a whole
  // valid image first and then overwrite single fields.
  ByteWriter& Append(const std::vector<std::uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }

  // A reference, so callers can edit or copy the buffer they built.
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  // Only ever grows; a smaller `size` leaves the buffer as it is.
  void Grow(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size, 0);
  }
  std::vector<std::uint8_t> bytes_;
};

// A copy in a heap block of exactly `count` bytes, so that AddressSanitizer
// reports any read past the end.
class ExactBuffer {
 public:
  // The `()` zero-fills the block, so a null `bytes` gives `count` zero bytes, which Unpacked uses
  // as a destination.
  ExactBuffer(const std::uint8_t* bytes, std::size_t count)
      : data_(new std::uint8_t[count]()), count_(count) {
    if (bytes != nullptr && count != 0) std::memcpy(data_.get(), bytes, count);
  }
  explicit ExactBuffer(const std::vector<std::uint8_t>& bytes) : ExactBuffer(bytes.data(), bytes.size()) {}
  // Clamps `count` to what the vector holds, so asking for 601 bytes of a 500-byte image gives a
  // 500-byte block, never one with bytes that were not supplied.
  ExactBuffer(const std::vector<std::uint8_t>& bytes, std::size_t count)
      : ExactBuffer(bytes.data(), count < bytes.size() ? count : bytes.size()) {}

  const std::uint8_t* data() const { return data_.get(); }
  // Writable access, for blocks used as decode destinations.
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return count_; }

 private:
  // The array form of unique_ptr releases with delete[].
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t count_;
};

// ---- file headers -----------------------------------------------------------------

constexpr TiRect kBox{-1000, -2000, 3000, 4000};
// Written at offset 62; the version tests show it is only decoded when byte 0 is non-zero.
constexpr TiRect kRegion{-10, -20, 30, 40};

// A 500-byte header that the decoder accepts: version 2.1, 3 index entries at
// 500, the offset table right behind them.
std::vector<std::uint8_t> ValidHeader(std::uint8_t version = 0x21) {
  // Sized to rmf::kHeaderReadBytes, the 500 bytes the comment above speaks of.
  ByteWriter w(rmf::kHeaderReadBytes);
  // Byte 0 version, word at 4, byte 6, flags at 7 and the box at 8..23. Flags 0x05 set bit 0
  // (12-byte entries) and bit 2 (compressed records), as FlagsGiveEntrySizeAndCompression shows.
  w.U8(0, version).U16(4, 0x1234).U8(6, 0x56).U8(7, 0x05).Rect(8, kBox);
  // Annotation offset 700 and length 80.
  w.U16(24, 700).U16(26, 80);
  // Index at 500 with 3 entries and the offset table at 536 = 500 + 3 × 12, so the index ends
  // exactly where the table starts; 4 is offsetTableLast and 0xbeef is headerWord44.
  w.U32(28, 500).U32(32, 3).U32(36, 536).U32(40, 4).U16(44, 0xbeef);
  // Eight mask words at 46..61; words 1, 2 and 5 are non-zero, which gives the level range 2..6.
  const std::uint16_t masks[8] = {0, 0x0001, 0x0006, 0, 0, 0x0100, 0, 0};
  for (int i = 0; i < 8; ++i) w.U16(46 + 2 * i, masks[i]);
  w.Rect(62, kRegion);
  // Four class presence words at 78..93, the third left zero.
  for (int c = 0; c < 4; ++c) w.U32(78 + 4 * c, c == 2 ? 0 : 0x100 + c);
  // 32 level bytes at 94..125 holding 1..32, read as 4 classes of 8: classLevels[1][0] is byte 102
  // = 9 and classLevels[3][7] is byte 125 = 32. Byte 125 is the last one decoded, which is why 126
  // bytes suffice.
  for (int i = 0; i < 32; ++i) w.U8(94 + i, static_cast<std::uint8_t>(i + 1));
  return w.bytes();
}

// Only the first `count` bytes go into an exactly sized block, and zero bytes go in as null, so
// the decoder sees exactly as much as a short read would give it.
int Decode(const std::vector<std::uint8_t>& bytes, rmf::RmfFileHeader* header, std::size_t count) {
  ExactBuffer exact(bytes, count);
  return rmf::DecodeFileHeader(exact.size() == 0 ? nullptr : exact.data(), exact.size(), header);
}

TEST(RmfFileHeaderTest, ChecksInOrderWithTheirResults) {
  struct Case {
    const char* name;
    std::function<void(ByteWriter&)> change;
    std::size_t count;
    int expected;
  };
  // The index check uses 12 bytes per entry whatever flags bit 0 says: flags 0x04 with the table
  // at 530 = 500 + 3 × 10 is rejected, flags 0x00 with 536 is accepted. Sums are taken wider than
  // 32 bits: 0x40000000 × 12 is 0x300000000, which would wrap to 0 and make 16 + 0 match the table
  // offset of 16.
  const Case cases[] = {
      {"nothing read", [](ByteWriter&) {}, 0, kRmfCannotOpen},
      {"one byte", [](ByteWriter&) {}, 1, rmf::kRmfFileTooShort},
      {"125 bytes", [](ByteWriter&) {}, 125, rmf::kRmfFileTooShort},
      {"short beats a bad index",
       [](ByteWriter& w) { w.U32(28, 0).U32(32, 0).U32(36, 0); }, 125, rmf::kRmfFileTooShort},
      {"126 bytes are enough", [](ByteWriter&) {}, 126, rmf::kRmfFileAccepted},
      {"all 500", [](ByteWriter&) {}, 500, rmf::kRmfFileAccepted},
      {"more than 500 read", [](ByteWriter& w) { w.U8(600, 1); }, 601, rmf::kRmfFileAccepted},
      {"index fields all 0", [](ByteWriter& w) { w.U32(28, 0).U32(32, 0).U32(36, 0); }, 500,
       kRmfHeaderRejected},
      {"10-byte stride, flags bit 0 clear",
       [](ByteWriter& w) { w.U8(7, 0x04).U32(36, 500 + 10 * 3); }, 500, kRmfHeaderRejected},
      {"10-byte stride, flags bit 0 set",
       [](ByteWriter& w) { w.U8(7, 0x05).U32(36, 500 + 10 * 3); }, 500, kRmfHeaderRejected},
      {"12-byte stride, flags bit 0 clear", [](ByteWriter& w) { w.U8(7, 0x00); }, 500,
       rmf::kRmfFileAccepted},
      {"table one byte late", [](ByteWriter& w) { w.U32(36, 537); }, 500, kRmfHeaderRejected},
      {"empty index right before its table", [](ByteWriter& w) { w.U32(32, 0).U32(36, 500); }, 500,
       rmf::kRmfFileAccepted},
      {"index at 0 with entries", [](ByteWriter& w) { w.U32(28, 0).U32(36, 36); }, 500,
       rmf::kRmfFileAccepted},
      {"only the table offset set", [](ByteWriter& w) { w.U32(28, 0).U32(32, 0).U32(36, 12); }, 500,
       kRmfHeaderRejected},
      // 0xfffffff4 + 12 wraps to 0 in 32 bits; the index cannot end past 4 GB.
      {"index end wraps to the table offset",
       [](ByteWriter& w) { w.U32(28, 0xfffffff4u).U32(32, 1).U32(36, 0); }, 500, kRmfHeaderRejected},
      {"count x 12 wraps", [](ByteWriter& w) { w.U32(28, 16).U32(32, 0x40000000u).U32(36, 16); }, 500,
       kRmfHeaderRejected},
  };
  // A fresh writer per case, so one case's change never carries into the next.
  for (const Case& c : cases) {
    ByteWriter w;
    w.Append(ValidHeader());
    c.change(w);
    rmf::RmfFileHeader header{};
    EXPECT_EQ(Decode(w.bytes(), &header, c.count), c.expected) << c.name;
  }
}

TEST(RmfFileHeaderTest, NullArguments) {
  std::vector<std::uint8_t> bytes = ValidHeader();
  // A null header is refused even when the bytes are valid.
  EXPECT_EQ(rmf::DecodeFileHeader(bytes.data(), bytes.size(), nullptr), kRmfBadArgument);
  rmf::RmfFileHeader header{};
  // Null bytes with a non-zero count count as a file that could not be opened, not as a bad
  // argument.
  EXPECT_EQ(rmf::DecodeFileHeader(nullptr, 500, &header), kRmfCannotOpen);
}

TEST(RmfFileHeaderTest, DecodesEveryField) {
  rmf::RmfFileHeader h{};
  ASSERT_EQ(Decode(ValidHeader(), &h, 500), rmf::kRmfFileAccepted);
  // Byte 0 = 0x21 is split into nibbles: major 2 from the high one, minor 1 from the low one.
  EXPECT_EQ(h.version, 0x21);
  EXPECT_EQ(h.versionMajor, 2);
  EXPECT_EQ(h.versionMinor, 1);
  EXPECT_EQ(h.headerWord4, 0x1234);
  EXPECT_EQ(h.headerByte6, 0x56);
  EXPECT_EQ(h.flags, 0x05);
  EXPECT_EQ(h.box.x1, kBox.x1);
  EXPECT_EQ(h.box.y1, kBox.y1);
  EXPECT_EQ(h.box.x2, kBox.x2);
  EXPECT_EQ(h.box.y2, kBox.y2);
  EXPECT_EQ(h.annotationOffset, 700);
  EXPECT_EQ(h.annotationLength, 80);
  EXPECT_EQ(h.indexOffset, 500u);
  EXPECT_EQ(h.indexCount, 3u);
  EXPECT_EQ(h.offsetTableOffset, 536u);
  // Comes from the word at 40, not from the index count.
  EXPECT_EQ(h.offsetTableLast, 4u);
  EXPECT_EQ(h.headerWord44, 0xbeef);
  EXPECT_EQ(h.levelMasks[0], 0);
  EXPECT_EQ(h.levelMasks[1], 0x0001);
  EXPECT_EQ(h.levelMasks[2], 0x0006);
  EXPECT_EQ(h.levelMasks[5], 0x0100);
  // Set because the version byte is non-zero; VersionZeroEndsAtOffset61 shows the zero case.
  EXPECT_EQ(h.hasRegionBlocks, 1u);
  EXPECT_EQ(h.regionBox.x1, kRegion.x1);
  EXPECT_EQ(h.regionBox.y2, kRegion.y2);
  EXPECT_EQ(h.classPresence[0], 0x100u);
  EXPECT_EQ(h.classPresence[1], 0x101u);
  // Zero because ValidHeader leaves the third presence word empty.
  EXPECT_EQ(h.classPresence[2], 0u);
  EXPECT_EQ(h.classPresence[3], 0x103u);
  EXPECT_EQ(h.classLevels[0][0], 1);
  EXPECT_EQ(h.classLevels[1][0], 9);
  EXPECT_EQ(h.classLevels[3][7], 32);
  // Masks are set for detail levels 2, 3 and 6 (words 1, 2 and 5).
  EXPECT_EQ(h.minLevel, 2);
  EXPECT_EQ(h.maxLevel, 6);
  // Flags bit 0 set gives 12-byte entries; bit 2 gives compressed records.
  EXPECT_EQ(h.featureEntrySize, 12);
  EXPECT_EQ(h.recordsCompressed, 1u);
}

TEST(RmfFileHeaderTest, FlagsGiveEntrySizeAndCompression) {
  struct Case {
    std::uint8_t flags;
    std::uint16_t entrySize;
    std::uint32_t compressed;
  };
  // Bit 0 alone picks 10 or 12 and bit 2 alone picks compression; 0xff shows that the other bits
  // change neither, and every case is accepted because the index check does not depend on the
  // flags.
  for (const Case& c : {Case{0x00, 10, 0}, Case{0x01, 12, 0}, Case{0x04, 10, 1}, Case{0xff, 12, 1}}) {
    ByteWriter w;
    w.Append(ValidHeader()).U8(7, c.flags);
    rmf::RmfFileHeader h{};
    ASSERT_EQ(Decode(w.bytes(), &h, 500), rmf::kRmfFileAccepted);
    EXPECT_EQ(h.featureEntrySize, c.entrySize) << int(c.flags);
    EXPECT_EQ(h.recordsCompressed, c.compressed) << int(c.flags);
  }
}

TEST(RmfFileHeaderTest, VersionZeroEndsAtOffset61) {
  // Bytes 62..125 hold junk that must not show up as region box or classes.
  ByteWriter w;
  // Version 0x00: both nibbles are zero.
  w.Append(ValidHeader(0x00));
  // Fills the region box, presence words and level bytes with 0xab, so a decoded 0xab anywhere
  // there would show that version 0 read them.
  for (std::size_t i = 62; i < 126; ++i) w.U8(i, 0xab);

  rmf::RmfFileHeader h{};
  // Only the first 126 bytes are supplied, the least the decoder accepts.
  ASSERT_EQ(Decode(w.bytes(), &h, 126), rmf::kRmfFileAccepted);
  EXPECT_EQ(h.hasRegionBlocks, 0u);
  EXPECT_EQ(h.regionBox.x1, 0);
  EXPECT_EQ(h.regionBox.y2, 0);
  EXPECT_EQ(h.classPresence[0], 0u);
  EXPECT_EQ(h.classLevels[3][7], 0);
  // Fields below offset 62 are still decoded for version 0.
  EXPECT_EQ(h.indexCount, 3u);
  EXPECT_EQ(h.minLevel, 2);

  // Still 126 bytes are needed.
  EXPECT_EQ(Decode(w.bytes(), &h, 125), rmf::kRmfFileTooShort);

  // Any non-zero nibble is a later version.
  for (std::uint8_t version : {std::uint8_t{0x01}, std::uint8_t{0x10}}) {
    // 0x01 sets only the low nibble and 0x10 only the high one; either one makes the decoder read
    // the region fields again.
    w.U8(0, version);
    ASSERT_EQ(Decode(w.bytes(), &h, 126), rmf::kRmfFileAccepted);
    EXPECT_EQ(h.hasRegionBlocks, 1u) << int(version);
    // The junk now shows up as the four 0xab bytes of x1.
    EXPECT_EQ(static_cast<std::uint32_t>(h.regionBox.x1), 0xababababu) << int(version);
  }
}

TEST(RmfFileHeaderTest, LevelRangeFromMasks) {
  struct Case {
    std::uint16_t masks[8];
    int minLevel;
    int maxLevel;
  };
  // Word i non-zero means level i + 1; which bits are set does not matter (0x8000 in word 7 gives
  // level 8). All-zero masks give min 8 and max 1, the empty range with min above max.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 8, 1},
      {{1, 0, 0, 0, 0, 0, 0, 0}, 1, 1},
      {{0, 0, 0, 0, 0, 0, 0, 0x8000}, 8, 8},
      {{0xffff, 0, 0, 0, 0, 0, 0, 1}, 1, 8},
      {{0, 0, 4, 0, 0, 2, 0, 0}, 3, 6},
      {{0, 0, 0, 0, 0x10, 0, 0, 0}, 5, 5},
  };
  for (const Case& c : cases) {
    ByteWriter w;
    w.Append(ValidHeader());
    // Overwrites all eight mask words, including the ones ValidHeader set.
    for (int i = 0; i < 8; ++i) w.U16(46 + 2 * i, c.masks[i]);
    rmf::RmfFileHeader h{};
    ASSERT_EQ(Decode(w.bytes(), &h, 500), rmf::kRmfFileAccepted);
    EXPECT_EQ(h.minLevel, c.minLevel);
    EXPECT_EQ(h.maxLevel, c.maxLevel);

    std::int32_t low = 0;
    std::int32_t high = 0;
    // The stand-alone helper must give the same range as the header decoder.
    rmf::LevelRangeOfMasks(c.masks, &low, &high);
    EXPECT_EQ(low, c.minLevel);
    EXPECT_EQ(high, c.maxLevel);
  }
}

TEST(RmfFileHeaderTest, FailureLeavesAnEmptyHeader) {
  rmf::RmfFileHeader h{};
  // A good decode first, so the later checks show that failure clears fields that had been filled.
  ASSERT_EQ(Decode(ValidHeader(), &h, 500), rmf::kRmfFileAccepted);
  for (std::size_t count : {std::size_t{0}, std::size_t{100}}) {
    // Zero bytes fail with cannot-open and 100 bytes with too-short; both must reset the header to
    // empty, with the empty level range 8..1.
    Decode(ValidHeader(), &h, count);
    EXPECT_EQ(h.indexCount, 0u);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(h.minLevel, 8);
    EXPECT_EQ(h.maxLevel, 1);
  }
  ByteWriter w;
  // Table offset 0 no longer matches 500 + 3 × 12, so the header is rejected and must also be
  // reset.
  w.Append(ValidHeader()).U32(36, 0);
  ASSERT_EQ(Decode(w.bytes(), &h, 500), kRmfHeaderRejected);
  EXPECT_EQ(h.indexCount, 0u);
  EXPECT_EQ(h.minLevel, 8);
}

// ---- annotations ------------------------------------------------------------------

// The texts one after another, each closed by a NUL.
std::vector<std::uint8_t> Block(const std::vector<std::string>& texts) {
  // Empty strings give a lone NUL, which is how the annotation tests put empty texts into a block.
  std::vector<std::uint8_t> bytes;
  for (const std::string& text : texts) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  return bytes;
}

int DecodeBlock(const std::vector<std::uint8_t>& bytes, rmf::RmfAnnotations* out,
                const rmf::RmfHeapHooks* heap = nullptr) {
  // The block is copied to an exactly sized heap block, so a read past the last text is reported
  // by AddressSanitizer.
  ExactBuffer exact(bytes);
  return rmf::DecodeAnnotations(exact.data(), exact.size(), out, heap);
}

// Maps a missing value to "<null>" so that absent and empty values can be told apart in the string
// tables below.
std::string Text(const char* value) { return value == nullptr ? std::string("<null>") : std::string(value); }

// Frees the record when a test ends, whatever it asserted.
struct AnnotationsGuard {
  rmf::RmfAnnotations a{};
  // Runs FreeAnnotations even after an ASSERT ends the test early or a decode fails; the ownership
  // test shows a second free returns nothing twice.
  ~AnnotationsGuard() { rmf::FreeAnnotations(&a); }
};

TEST(RmfAnnotationsTest, TextValuesByFiveCharacterKeys) {
  struct Case {
    std::string text;
    std::string fileName, rmfCompile, encoding, language;
  };
  // Keys match on their first five characters, case-sensitively, and anything up to the colon is
  // ignored; exactly one space after the colon is dropped; values may be empty or hold more
  // colons; texts without a colon are skipped. "Default:" therefore already counts as the language
  // key.
  const Case cases[] = {
      {"FILENAME: europe.rmf", "europe.rmf", "<null>", "<null>", "<null>"},
      {"FILEN:short key", "short key", "<null>", "<null>", "<null>"},
      {"FILENxyz:any tail", "any tail", "<null>", "<null>", "<null>"},
      {"FILE:too short", "<null>", "<null>", "<null>", "<null>"},
      {"filename: lower case", "<null>", "<null>", "<null>", "<null>"},
      {"FILENAME:no space", "no space", "<null>", "<null>", "<null>"},
      {"FILENAME:  two spaces", " two spaces", "<null>", "<null>", "<null>"},
      {"FILENAME:", "", "<null>", "<null>", "<null>"},
      {"FILENAME: a:b", "a:b", "<null>", "<null>", "<null>"},
      {"FILENAME without colon", "<null>", "<null>", "<null>", "<null>"},
      {"RMF Compile: 2009-05-01 v3", "<null>", "2009-05-01 v3", "<null>", "<null>"},
      {"ENCODING: UTF-8", "<null>", "<null>", "UTF-8", "<null>"},
      {"Default Language: en-GB", "<null>", "<null>", "<null>", "en-GB"},
      {"Default: five characters are enough", "<null>", "<null>", "<null>", "five characters are enough"},
      {"Unknown Key: ignored", "<null>", "<null>", "<null>", "<null>"},
  };
  for (const Case& c : cases) {
    // A new guard per case, so each decode starts from a zeroed record and frees its own.
    AnnotationsGuard g;
    ASSERT_EQ(DecodeBlock(Block({c.text}), &g.a), rmf::kRmfFileAccepted) << c.text;
    EXPECT_EQ(Text(g.a.fileName), c.fileName) << c.text;
    EXPECT_EQ(Text(g.a.rmfCompile), c.rmfCompile) << c.text;
    EXPECT_EQ(Text(g.a.encoding), c.encoding) << c.text;
    EXPECT_EQ(Text(g.a.defaultLanguage), c.language) << c.text;
    // None of these keys counts as a data model annotation.
    EXPECT_EQ(g.a.hasDataModelAnnotations, 0u) << c.text;
  }
}

TEST(RmfAnnotationsTest, SeveralTextsGapsAndRepeats) {
  AnnotationsGuard g;
  // Empty texts and texts without a colon sit between real entries and are skipped; a repeated key
  // keeps the value that comes last.
  ASSERT_EQ(DecodeBlock(Block({"FILENAME: first", "", "no colon here", "ENCODING: CP1252", "",
                               "FILENAME: second"}),
                        &g.a),
            rmf::kRmfFileAccepted);
  EXPECT_EQ(Text(g.a.fileName), "second");
  EXPECT_EQ(Text(g.a.encoding), "CP1252");
  EXPECT_EQ(g.a.hasDataModelAnnotations, 0u);
}

TEST(RmfAnnotationsTest, BlockReadOnlyAsFarAsItGoes) {
  // Last text without its NUL.
  std::vector<std::uint8_t> bytes = Block({"FILENAME: map.rmf", "ENCODING: UTF-8"});
  // Drops the final NUL, so the last text runs to the end of the block.
  bytes.pop_back();
  {
    AnnotationsGuard g;
    ASSERT_EQ(DecodeBlock(bytes, &g.a), rmf::kRmfFileAccepted);
    EXPECT_EQ(Text(g.a.fileName), "map.rmf");
    EXPECT_EQ(Text(g.a.encoding), "UTF-8");
  }
  // The file ended inside the second text: the caller passes what was read.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    AnnotationsGuard g;
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_EQ(DecodeBlock(part, &g.a), rmf::kRmfFileAccepted) << cut;
    // 18 bytes of the first text, then "ENCODING:" (9), the space and the value.
    if (cut >= 18 + 9) {
      // From 28 bytes on the space has been read too, so the value is the first cut - 28
      // characters of "UTF-8": cut 30 gives "UT". At 27 or 28 the value is empty but present;
      // below 27 the colon is missing and the key is not found.
      std::string value = cut >= 28 ? std::string("UTF-8").substr(0, cut - 28) : std::string();
      EXPECT_EQ(Text(g.a.encoding), value) << cut;
    } else {
      EXPECT_EQ(g.a.encoding, nullptr) << cut;
    }
  }
  // Nothing read at all.
  AnnotationsGuard g;
  // A null block of zero bytes is accepted and allocates nothing.
  EXPECT_EQ(rmf::DecodeAnnotations(nullptr, 0, &g.a), rmf::kRmfFileAccepted);
  EXPECT_EQ(g.a.block, nullptr);
  EXPECT_EQ(g.a.fileName, nullptr);
}

TEST(RmfAnnotationsTest, UdmVersion) {
  struct Case {
    std::string text;
    int major, minor;
  };
  // Major and minor are split at the dot; a missing or non-numeric part gives 0 and numbers above
  // 65535 are clamped to 65535. "UDM V" shows that five characters of the key suffice.
  const Case cases[] = {
      {"UDM Version: 3.12", 3, 12},
      {"UDM Version: 7", 7, 0},
      {"UDM Version:2.0", 2, 0},
      {"UDM Version: 4.", 4, 0},
      {"UDM Version: .5", 0, 5},
      {"UDM Version: beta", 0, 0},
      {"UDM Version:", 0, 0},
      {"UDM Version: 70000.99999", 65535, 65535},
      {"UDM V: 1.2", 1, 2},
  };
  for (const Case& c : cases) {
    AnnotationsGuard g;
    ASSERT_EQ(DecodeBlock(Block({c.text}), &g.a), rmf::kRmfFileAccepted) << c.text;
    // Any UDM Version text sets the flag, even one with no number.
    EXPECT_EQ(g.a.hasDataModelAnnotations, 1u) << c.text;
    EXPECT_EQ(g.a.udmVersionMajor, c.major) << c.text;
    EXPECT_EQ(g.a.udmVersionMinor, c.minor) << c.text;
    // No vehicle list in these blocks, so the table stays empty.
    EXPECT_EQ(g.a.vehicleTypeCount, 0u) << c.text;
  }
}

TEST(RmfAnnotationsTest, VehicleTypesList) {
  struct Case {
    std::string value;
    int result;
    std::vector<int> present;  // numbers set; the table has max + 1 entries
  };
  // The table gets one byte per number up to the largest, so "3,7" gives 8 entries with 3 and 7
  // set. Duplicates, empty items and text after the digits ("4x") are ignored and "-0" is 0; any
  // negative number or one above 65535 rejects the whole block.
  const Case cases[] = {
      {"3,7", rmf::kRmfFileAccepted, {3, 7}},
      {"7,3,3", rmf::kRmfFileAccepted, {3, 7}},
      {"0", rmf::kRmfFileAccepted, {0}},
      {"", rmf::kRmfFileAccepted, {}},
      {"2,,5,", rmf::kRmfFileAccepted, {2, 5}},
      {"4x,6", rmf::kRmfFileAccepted, {4, 6}},
      {"-0", rmf::kRmfFileAccepted, {0}},
      {"65535", rmf::kRmfFileAccepted, {65535}},
      {"-1", kRmfMalformed, {}},
      {"3,-2,7", kRmfMalformed, {}},
      {"-99999999999", kRmfMalformed, {}},
      {"65536", kRmfMalformed, {}},
      {"1,4294967297", kRmfMalformed, {}},
      {"99999999999999999999", kRmfMalformed, {}},
      {"65536,-1", kRmfMalformed, {}},
  };
  for (const Case& c : cases) {
    AnnotationsGuard g;
    std::string text = "Vehicle Types List: " + c.value;
    // FILENAME comes first so that a rejection can be seen to drop values decoded before the bad
    // list.
    ASSERT_EQ(DecodeBlock(Block({"FILENAME: x.rmf", text}), &g.a), c.result) << text;
    if (c.result != rmf::kRmfFileAccepted) {
      // A rejected block leaves nothing behind.
      EXPECT_EQ(g.a.block, nullptr) << text;
      EXPECT_EQ(g.a.fileName, nullptr) << text;
      EXPECT_EQ(g.a.vehicleTypes, nullptr) << text;
      continue;
    }
    EXPECT_EQ(g.a.hasDataModelAnnotations, 1u) << text;
    std::uint32_t expectedCount = 0;
    // The count is the largest number plus one, so an empty list gives 0.
    for (int n : c.present) expectedCount = std::max(expectedCount, static_cast<std::uint32_t>(n) + 1);
    ASSERT_EQ(g.a.vehicleTypeCount, expectedCount) << text;
    std::vector<std::uint8_t> expected(expectedCount, 0);
    // One byte per vehicle type, 1 where the number was listed.
    for (int n : c.present) expected[static_cast<std::size_t>(n)] = 1;
    EXPECT_EQ(std::vector<std::uint8_t>(g.a.vehicleTypes, g.a.vehicleTypes + g.a.vehicleTypeCount), expected)
        << text;
  }
}

// Counts allocations and fails the n-th (1-based; 0 = never).
struct CountingHeap {
  // Every call to Allocate, including the refused one.
  int allocations = 0;
  int releases = 0;
  // The counter reaches 1 on the first call, so 0 never matches and nothing is refused.
  int failAt = 0;

  // The context is the CountingHeap itself; the failAt-th call returns null instead of memory.
  static void* Allocate(void* context, std::size_t bytes) {
    auto* heap = static_cast<CountingHeap*>(context);
    if (++heap->allocations == heap->failAt) return nullptr;
    return std::malloc(bytes);
  }
  // Counts every block handed back, so a test can compare it with the allocations.
  static void Release(void* context, void* block) {
    ++static_cast<CountingHeap*>(context)->releases;
    std::free(block);
  }
  // The hooks point at this heap, so it must outlive every decode and free that uses them.
  rmf::RmfHeapHooks Hooks() { return rmf::RmfHeapHooks{&Allocate, &Release, this}; }
};

TEST(RmfAnnotationsTest, NoMemoryAndOwnership) {
  const std::vector<std::uint8_t> bytes = Block({"FILENAME: a", "Vehicle Types List: 1,2"});
  // This block needs two allocations, and each one is refused in turn.
  for (int failAt : {1, 2}) {
    CountingHeap heap;
    heap.failAt = failAt;
    rmf::RmfHeapHooks hooks = heap.Hooks();
    rmf::RmfAnnotations a{};
    // Any refused allocation gives kRmfNoMemory and leaves no block and no vehicle table behind.
    EXPECT_EQ(DecodeBlock(bytes, &a, &hooks), kRmfNoMemory) << failAt;
    EXPECT_EQ(a.block, nullptr);
    EXPECT_EQ(a.vehicleTypes, nullptr);
    // The refused call handed out nothing, so every other allocation must have come back.
    EXPECT_EQ(heap.releases, heap.allocations - 1) << "everything that was given is back";
  }

  CountingHeap heap;
  rmf::RmfHeapHooks hooks = heap.Hooks();
  rmf::RmfAnnotations a{};
  // Two lists make three allocations in all: the block and one table per list.
  ASSERT_EQ(DecodeBlock(Block({"Vehicle Types List: 1", "Vehicle Types List: 4"}), &a, &hooks),
            rmf::kRmfFileAccepted);
  // 5 entries come from the second list (4 + 1), not the first one's 2.
  EXPECT_EQ(a.vehicleTypeCount, 5u) << "a later list replaces an earlier one";
  rmf::FreeAnnotations(&a);
  // All three allocations come back once FreeAnnotations has run, the first table included.
  EXPECT_EQ(heap.allocations, 3);
  EXPECT_EQ(heap.releases, 3);
  EXPECT_EQ(a.block, nullptr);
  // The first free nulls the record's pointers, so the second has nothing to release.
  rmf::FreeAnnotations(&a);  // a second free gives nothing back twice
  EXPECT_EQ(heap.releases, 3);
  rmf::FreeAnnotations(nullptr);
}

// ---- sample table -----------------------------------------------------------------

std::vector<rmf::RmfIndexEntry> Entries(std::uint32_t n) {
  std::vector<rmf::RmfIndexEntry> entries(n);
  // Entry i covers ids 10i..10i+5 at position 2i, so each group's first and last ids can be worked
  // out from its entries.
  for (std::uint32_t i = 0; i < n; ++i) entries[i] = {10 * i, 10 * i + 5, 2 * i};
  return entries;
}

TEST(RmfSampleTableTest, StepCountAndStoredIds) {
  struct Case {
    std::uint32_t n;
    int step, count;
  };
  // Up to 19999 entries the step is 100 and the count is n/100 rounded up (250 gives 3 groups, the
  // last of 50). From 20000 on, the step grows so that at most 200 groups are needed: 20000 with
  // step 101 needs 199 groups, and 100000 with 501 needs 200.
  const Case cases[] = {
      {1, 100, 1},      {99, 100, 1},      {100, 100, 1},     {101, 100, 2},    {250, 100, 3},
      {450, 100, 5},    {19799, 100, 198}, {19800, 100, 198}, {19999, 100, 200}, {20000, 101, 199},
      {20199, 101, 200}, {20200, 102, 199}, {100000, 501, 200},
  };
  for (const Case& c : cases) {
    std::int32_t step = 0;
    std::int32_t count = 0;
    rmf::SampleTableShape(c.n, &step, &count);
    EXPECT_EQ(step, c.step) << c.n;
    EXPECT_EQ(count, c.count) << c.n;

    std::vector<rmf::RmfIndexEntry> entries = Entries(c.n);
    rmf::RmfSampleTable table{};
    ASSERT_EQ(rmf::BuildSampleTable(entries.data(), c.n, &table), 0) << c.n;
    ASSERT_EQ(table.step, c.step);
    ASSERT_EQ(table.count, c.count);
    // Group k runs from entry k × step to min((k + 1) × step, n) - 1 and stores the first id of
    // its first entry and the last id of its last one; 250 entries give group 2 as entries
    // 200..249.
    for (int k = 0; k < c.count; ++k) {
      std::uint32_t first = static_cast<std::uint32_t>(k * c.step);
      std::uint32_t last = std::min(static_cast<std::uint32_t>((k + 1) * c.step), c.n) - 1;
      EXPECT_EQ(table.firsts[k], entries[first].firstId) << c.n << " group " << k;
      EXPECT_EQ(table.lasts[k], entries[last].lastId) << c.n << " group " << k;
    }
    // Groups past the count stay zero.
    for (int k = c.count; k < rmf::kMaxSampleGroups; ++k) {
      EXPECT_EQ(table.firsts[k], 0u);
      EXPECT_EQ(table.lasts[k], 0u);
    }
  }
}

// Near 2^32 entries the step must still keep the count between 1 and 200.
TEST(RmfSampleTableTest, HugeIndexStaysWithin200Groups) {
  for (std::uint32_t n : {0xffffffffu, 0xfffffff0u, 0x80000000u, 39999u}) {
    std::int32_t step = 0;
    std::int32_t count = 0;
    rmf::SampleTableShape(n, &step, &count);
    EXPECT_GE(count, 1) << n;
    EXPECT_LE(count, rmf::kMaxSampleGroups) << n;
    // Steps × groups must cover every entry while one group fewer must not: the count is the least
    // that works. The products are taken in 64 bits because they can pass 2^32.
    EXPECT_GE(static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(count), n) << n;
    EXPECT_LT(static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(count - 1), n) << n;
  }
}

// A loader that serves positions below `n`, remembers what was asked for and
// fails at `failAt`.
struct RecordingLoader {
  // The default failAt equals 0xffffffff, which Load treats like any other position that fails.
  explicit RecordingLoader(std::uint32_t entries, std::uint32_t failing = 0xffffffffu)
      : n(entries), failAt(failing) {}

  std::uint32_t n;
  std::uint32_t failAt;
  std::vector<std::uint32_t> asked;

  // Every request is recorded before it is checked, so failed ones show in `asked` too.
  static bool Load(void* context, std::uint32_t position, rmf::RmfIndexEntry* entry) {
    auto* self = static_cast<RecordingLoader*>(context);
    self->asked.push_back(position);
    if (position >= self->n || position == self->failAt) return false;
    *entry = {position * 3, position * 3 + 1, position};
    return true;
  }
};

TEST(RmfSampleTableTest, LoadsOnlyTheEntriesItNeeds) {
  RecordingLoader loader{250};
  rmf::RmfSampleTable table{};
  ASSERT_EQ(rmf::BuildSampleTable(250, &RecordingLoader::Load, &loader, &table), 0);
  // Only the group edges are loaded: 0, then each group's first entry followed by the previous
  // group's last (100, 99, 200, 199), then the last entry 249.
  EXPECT_EQ(loader.asked, (std::vector<std::uint32_t>{0, 100, 99, 200, 199, 249}));
  // The last group ends at entry 249, whose last id is 249 × 3 + 1.
  EXPECT_EQ(table.lasts[2], 249u * 3 + 1);

  // A failure at the first, at a group's end, at a group's start or at the very last entry must
  // each fail the whole build.
  for (std::uint32_t failAt : {0u, 99u, 200u, 249u}) {
    RecordingLoader failing{250, failAt};
    // Set beforehand so the test can see the failed build reset the count.
    table.count = 77;
    EXPECT_EQ(rmf::BuildSampleTable(250, &RecordingLoader::Load, &failing, &table), kRmfCannotOpen)
        << failAt;
    EXPECT_EQ(table.count, 0) << "a failed build leaves no table";
    EXPECT_EQ(table.firsts[0], 0u);
  }
}

TEST(RmfSampleTableTest, EmptyIndexAndBadArguments) {
  rmf::RmfSampleTable table{};
  // An empty index is reported as a file that cannot be opened, even with no entries pointer.
  EXPECT_EQ(rmf::BuildSampleTable(nullptr, 0, &table), kRmfCannotOpen);
  std::vector<rmf::RmfIndexEntry> entries = Entries(5);
  // A null table, a null entry array with a count, or a null loader is a bad argument.
  EXPECT_EQ(rmf::BuildSampleTable(entries.data(), 5, nullptr), kRmfBadArgument);
  EXPECT_EQ(rmf::BuildSampleTable(nullptr, 5, &table), kRmfBadArgument);
  EXPECT_EQ(rmf::BuildSampleTable(5, nullptr, nullptr, &table), kRmfBadArgument);
}

TEST(RmfIndexEntryTest, ReadsWholeEntriesOnly) {
  ByteWriter w;
  // Two 12-byte entries as firstId, lastId and position; the second has lastId 0xffffffff.
  w.U32(0, 7).U32(4, 9).U32(8, 0).U32(12, 0x10000000).U32(16, 0xffffffff).U32(20, 3);
  // 23 bytes hold the first entry and 11 bytes of the second, one short of bytes 12..23.
  ExactBuffer exact(w.bytes(), 23);  // the second entry is one byte short
  rmf::RmfIndexEntry e{};
  ASSERT_TRUE(rmf::ReadIndexEntry(exact.data(), exact.size(), 0, &e));
  EXPECT_EQ(e.firstId, 7u);
  EXPECT_EQ(e.lastId, 9u);
  EXPECT_EQ(e.position, 0u);
  // A read of an entry that does not fit fails and clears `e`; lastId goes from 9 back to 0.
  EXPECT_FALSE(rmf::ReadIndexEntry(exact.data(), exact.size(), 1, &e));
  EXPECT_EQ(e.lastId, 0u);
  ExactBuffer whole(w.bytes());
  ASSERT_TRUE(rmf::ReadIndexEntry(whole.data(), whole.size(), 1, &e));
  EXPECT_EQ(e.lastId, 0xffffffffu);
  // The largest size_t index must not wrap the offset computation into the buffer.
  EXPECT_FALSE(rmf::ReadIndexEntry(whole.data(), whole.size(), ~std::size_t{0}, &e));
}

// ---- records ----------------------------------------------------------------------

// An uncompressed record of `length` bytes with a full header.
std::vector<std::uint8_t> PlainRecord(std::uint16_t length, std::uint8_t flags, std::uint8_t fill = 0) {
  // Bytes from 58 on, the body, hold fill + i, wrapping at 256; the header fields are written over
  // the first 58 bytes afterwards. For a length below 58 the writer still grows to 58 bytes, so
  // callers wanting fewer bytes resize.
  ByteWriter w(length);
  for (std::size_t i = 58; i < length; ++i) w.U8(i, static_cast<std::uint8_t>(fill + i));
  // The length word at 0, byte 2 and the flags byte at 3.
  w.U16(0, length).U8(2, 0x77).U8(3, flags);
  // The point base at 4 and 8, then the box at 12..27; y2 = 0x01000004 makes byte 27 equal to
  // 0x01.
  w.U32(4, 0x00112233).U32(8, 0xfedcba98u).Rect(12, TiRect{1, 2, 3, 0x01000004});
  // Fifteen table words at 28..57, closing the 58-byte header.
  for (int i = 0; i < 15; ++i) w.U16(28 + 2 * i, static_cast<std::uint16_t>(0x100 + i));
  return w.bytes();
}

std::vector<std::uint8_t> Deflate(const std::uint8_t* bytes, std::size_t count) {
  // compressBound gives the largest size zlib's compress can produce for `count` bytes; the vector
  // is cut to the real size afterwards.
  uLongf size = compressBound(count);
  std::vector<std::uint8_t> out(size);
  // EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning void.
  EXPECT_EQ(compress(out.data(), &size, bytes, count), Z_OK);
  out.resize(size);
  return out;
}

// The compressed form of an uncompressed record; `rawLength` may lie.
std::vector<std::uint8_t> CompressedRecord(const std::vector<std::uint8_t>& plain, int rawLength = -1) {
  // The length word is left out of the stream; the inflate tests show that unpacking writes the
  // raw length into the first two bytes and inflates the rest after them.
  std::vector<std::uint8_t> z = Deflate(plain.data() + 2, plain.size() - 2);
  ByteWriter w(4);
  // The stored length counts the 4-byte header as well as the stream.
  w.U16(0, static_cast<std::uint16_t>(z.size() + 4));
  // By default the raw length is the record's true size; a given `rawLength` lets tests claim
  // sizes the stream does not match.
  w.U16(2, static_cast<std::uint16_t>(rawLength < 0 ? plain.size() : static_cast<std::size_t>(rawLength)));
  return w.Append(z).bytes();
}

std::vector<std::uint8_t> Unpacked(const rmf::RmfRecordFrame& frame, RmfRecordStatus* status) {
  // The destination is exactly rawLength bytes, so any write past it is reported by
  // AddressSanitizer.
  ExactBuffer dest(nullptr, frame.rawLength);
  *status = rmf::UnpackRecord(frame, dest.data(), dest.size());
  if (*status != RmfRecordStatus::kOk) return {};
  return std::vector<std::uint8_t>(dest.data(), dest.data() + dest.size());
}

TEST(RmfRecordFrameTest, PlainRecords) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> window;
    RmfRecordStatus status;
    std::uint32_t stored;
  };
  std::vector<std::uint8_t> record = PlainRecord(64, 0x02);
  std::vector<std::uint8_t> twoRecords = record;
  twoRecords.insert(twoRecords.end(), record.begin(), record.end());
  // The stored length is the first little-endian word. Lengths 1 and 2 frame as empty; 0, a length
  // past the window, or fewer than two bytes is a read error with storedLength 0. Plain frames
  // point into the window and their raw length equals the stored one.
  const Case cases[] = {
      {"whole record", record, RmfRecordStatus::kOk, 64},
      {"followed by another", twoRecords, RmfRecordStatus::kOk, 64},
      {"three bytes", {3, 0, 9}, RmfRecordStatus::kOk, 3},
      {"length 2 is empty", {2, 0, 9, 9}, RmfRecordStatus::kEmpty, 2},
      {"length 1 is empty", {1, 0, 9, 9}, RmfRecordStatus::kEmpty, 1},
      {"length 0", {0, 0, 9, 9}, RmfRecordStatus::kReadError, 0},
      {"longer than the window", {10, 0, 1, 2, 3, 4, 5, 6, 7}, RmfRecordStatus::kReadError, 0},
      {"one byte", {5}, RmfRecordStatus::kReadError, 0},
      {"no bytes", {}, RmfRecordStatus::kReadError, 0},
  };
  for (const Case& c : cases) {
    ExactBuffer window(c.window);
    rmf::RmfRecordFrame frame{};
    ASSERT_EQ(rmf::FrameRecord(window.data(), window.size(), false, &frame), c.status) << c.name;
    EXPECT_EQ(frame.storedLength, c.stored) << c.name;
    EXPECT_EQ(frame.compressed, 0u) << c.name;
    if (c.status == RmfRecordStatus::kOk) {
      EXPECT_EQ(frame.rawLength, c.stored) << c.name;
      EXPECT_EQ(frame.bytes, window.data()) << c.name;
      RmfRecordStatus status{};
      // Unpacking a plain frame gives back exactly its stored bytes.
      EXPECT_EQ(Unpacked(frame, &status),
                std::vector<std::uint8_t>(c.window.begin(), c.window.begin() + c.stored))
          << c.name;
    }
  }
}

TEST(RmfRecordFrameTest, CompressedRecords) {
  const std::vector<std::uint8_t> plain = PlainRecord(300, 0x03, 0x40);
  const std::vector<std::uint8_t> good = CompressedRecord(plain);
  std::vector<std::uint8_t> damaged = good;
  // Flips bits in the middle of the stream.
  damaged[good.size() / 2] ^= 0x5a;
  std::vector<std::uint8_t> badChecksum = good;
  // The last byte of a zlib stream belongs to its Adler-32 checksum, so the data inflates but
  // fails the check.
  badChecksum.back() ^= 0x01;
  ByteWriter cut;  // the stored length covers only part of the stream
  // The stored length now ends 6 bytes early, giving zlib a cut stream while the window still
  // holds every byte.
  cut.Append(good).U16(0, static_cast<std::uint16_t>(good.size() - 6));
  const std::vector<std::uint8_t> cutStream = cut.bytes();
  std::vector<std::uint8_t> longerWindow = good;
  // Bytes past the stored length must be ignored.
  longerWindow.insert(longerWindow.end(), {7, 7, 7});

  struct Case {
    const char* name;
    std::vector<std::uint8_t> window;
    RmfRecordStatus frameStatus;
    RmfRecordStatus unpackStatus;  // when framed as kOk
  };
  // The inflated size must equal the raw length exactly, 301 and 299 both fail. A raw length of 2
  // frames as empty and 0 or 1 is unreadable already at framing; stored lengths 1 and 3 cannot
  // hold the 4-byte header. The unpack column matters only for cases framed as kOk.
  const Case cases[] = {
      {"good", good, RmfRecordStatus::kOk, RmfRecordStatus::kOk},
      {"followed by more bytes", longerWindow, RmfRecordStatus::kOk, RmfRecordStatus::kOk},
      {"raw length too large", CompressedRecord(plain, 301), RmfRecordStatus::kOk,
       RmfRecordStatus::kUnreadable},
      {"raw length too small", CompressedRecord(plain, 299), RmfRecordStatus::kOk,
       RmfRecordStatus::kUnreadable},
      {"raw length 3", CompressedRecord(plain, 3), RmfRecordStatus::kOk, RmfRecordStatus::kUnreadable},
      {"raw length 2", CompressedRecord(plain, 2), RmfRecordStatus::kEmpty, RmfRecordStatus::kOk},
      {"raw length 1", CompressedRecord(plain, 1), RmfRecordStatus::kUnreadable, RmfRecordStatus::kOk},
      {"raw length 0", CompressedRecord(plain, 0), RmfRecordStatus::kUnreadable, RmfRecordStatus::kOk},
      {"damaged data", damaged, RmfRecordStatus::kOk, RmfRecordStatus::kUnreadable},
      {"bad checksum", badChecksum, RmfRecordStatus::kOk, RmfRecordStatus::kUnreadable},
      {"stream cut short", cutStream, RmfRecordStatus::kOk, RmfRecordStatus::kUnreadable},
      {"stored length 3", {3, 0, 9, 9, 9}, RmfRecordStatus::kUnreadable, RmfRecordStatus::kOk},
      {"stored length 1", {1, 0, 9, 9, 9}, RmfRecordStatus::kUnreadable, RmfRecordStatus::kOk},
      {"stored length 4, no data", {4, 0, 20, 0}, RmfRecordStatus::kOk, RmfRecordStatus::kUnreadable},
      {"stored length 0", {0, 0, 20, 0, 1}, RmfRecordStatus::kReadError, RmfRecordStatus::kOk},
      {"stored length past the window",
       std::vector<std::uint8_t>(good.begin(), good.end() - 1), RmfRecordStatus::kReadError,
       RmfRecordStatus::kOk},
      {"one byte", {9}, RmfRecordStatus::kReadError, RmfRecordStatus::kOk},
  };
  for (const Case& c : cases) {
    ExactBuffer window(c.window);
    rmf::RmfRecordFrame frame{};
    ASSERT_EQ(rmf::FrameRecord(window.data(), window.size(), true, &frame), c.frameStatus) << c.name;
    if (c.frameStatus == RmfRecordStatus::kReadError) {
      // A read error reports no stored length.
      EXPECT_EQ(frame.storedLength, 0u) << c.name;
      continue;
    }
    EXPECT_EQ(frame.compressed, 1u) << c.name;
    EXPECT_EQ(frame.storedLength, static_cast<std::uint32_t>(c.window[0] | (c.window[1] << 8))) << c.name;
    // Every other status still gives a stored length of at least 1, so a walk can skip the record
    // and move on.
    EXPECT_GE(frame.storedLength, 1u) << c.name;
    if (c.frameStatus != RmfRecordStatus::kOk) continue;
    // Compressed data starts after the two length words.
    EXPECT_EQ(frame.bytes, window.data() + 4) << c.name;
    EXPECT_EQ(frame.byteCount, frame.storedLength - 4) << c.name;
    RmfRecordStatus status{};
    std::vector<std::uint8_t> record = Unpacked(frame, &status);
    EXPECT_EQ(status, c.unpackStatus) << c.name;
    if (status == RmfRecordStatus::kOk) {
      EXPECT_EQ(record, plain) << c.name;
    }
  }
}

TEST(RmfRecordFrameTest, InflateGuardsItsBuffer) {
  const std::vector<std::uint8_t> plain = PlainRecord(120, 0x00);
  const std::vector<std::uint8_t> z = Deflate(plain.data() + 2, plain.size() - 2);

  // Too little room: nothing is written.
  std::vector<std::uint8_t> small(119, 0xcc);
  // 119 bytes of room for a raw length of 120 fails before any byte is written.
  EXPECT_EQ(rmf::InflateRecord(z.data(), z.size(), 120, small.data(), small.size()),
            RmfRecordStatus::kBadArgument);
  EXPECT_EQ(small, std::vector<std::uint8_t>(119, 0xcc));
  EXPECT_EQ(rmf::InflateRecord(z.data(), z.size(), 120, nullptr, 500), RmfRecordStatus::kBadArgument);

  // More room than needed: bytes after rawLength stay untouched, also when
  // the stream is longer than the raw length says.
  for (std::uint32_t raw : {120u, 100u, 2u}) {
    std::vector<std::uint8_t> big(200, 0xcc);
    RmfRecordStatus status = rmf::InflateRecord(z.data(), z.size(), raw, big.data(), big.size());
    EXPECT_EQ(status, raw == 120 ? RmfRecordStatus::kOk : RmfRecordStatus::kUnreadable) << raw;
    for (std::size_t i = raw; i < big.size(); ++i) ASSERT_EQ(big[i], 0xcc) << raw << " at " << i;
  }

  // A stream of nothing inflates to an empty record of raw length 2.
  const std::vector<std::uint8_t> none = Deflate(nullptr, 0);
  std::uint8_t two[2] = {0, 0};
  EXPECT_EQ(rmf::InflateRecord(none.data(), none.size(), 2, two, 2), RmfRecordStatus::kOk);
  // The raw length 2 is written into the first two bytes, little-endian.
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[1], 0);
  // A raw length of 1 cannot even hold the length word.
  EXPECT_EQ(rmf::InflateRecord(none.data(), none.size(), 1, two, 2), RmfRecordStatus::kUnreadable);
  // A null stream is unreadable rather than a bad argument.
  EXPECT_EQ(rmf::InflateRecord(nullptr, 0, 10, small.data(), small.size()), RmfRecordStatus::kUnreadable);
}

// zlib that cannot have its working memory says nothing of the record: the
// answer is kNoMemory, never kUnreadable, whichever allocation is refused,
// and the same record inflates once memory comes back.
TEST(RmfRecordFrameTest, InflateWithoutMemoryIsNotDamage) {
  const std::vector<std::uint8_t> plain = PlainRecord(3000, 0x01, 7);
  const std::vector<std::uint8_t> z = Deflate(plain.data() + 2, plain.size() - 2);
  const auto raw = static_cast<std::uint32_t>(plain.size());
  long allocations = 0;
  {
    // kNone refuses nothing and only counts, giving the number of allocations one inflation needs.
    rmftest::InflateAllocationFault none(rmftest::InflateAllocationFault::kNone);
    std::vector<std::uint8_t> out(raw);
    ASSERT_EQ(rmf::InflateRecord(z.data(), z.size(), raw, out.data(), out.size()), RmfRecordStatus::kOk);
    allocations = none.Asked();
  }
  // With no allocation at all, the loop below would test nothing.
  ASSERT_GE(allocations, 1);
  // Each allocation is refused in turn, in a fresh fault whose count starts from zero.
  for (long n = 1; n <= allocations; ++n) {
    rmftest::InflateAllocationFault fault(n);
    // Eight spare 0xcc bytes after the raw length show whether a failed inflation wrote past it.
    std::vector<std::uint8_t> out(raw + 8, 0xcc);
    EXPECT_EQ(rmf::InflateRecord(z.data(), z.size(), raw, out.data(), out.size()), RmfRecordStatus::kNoMemory)
        << "allocation " << n << " refused";
    // Exactly one allocation is refused, so kNoMemory cannot come from a second failure.
    EXPECT_EQ(fault.Refused(), 1) << n;
    for (std::size_t i = raw; i < out.size(); ++i) ASSERT_EQ(out[i], 0xcc) << n;
  }
  {
    rmftest::InflateAllocationFault every(rmftest::InflateAllocationFault::kEveryOne);
    std::vector<std::uint8_t> out(raw);
    // The frame is built by hand the way FrameRecord would build it for this stream: compressed,
    // stored length stream + 4, raw length, data pointer and data size.
    rmf::RmfRecordFrame frame{1, static_cast<std::uint32_t>(z.size() + 4), raw, z.data(),
                         static_cast<std::uint32_t>(z.size())};
    EXPECT_EQ(rmf::UnpackRecord(frame, out.data(), out.size()), RmfRecordStatus::kNoMemory);
    // Damage found before zlib needs memory is still damage.
    EXPECT_EQ(rmf::InflateRecord(z.data(), z.size(), 1, out.data(), out.size()), RmfRecordStatus::kUnreadable);
  }
  // The last fault has gone out of scope and its destructor cleared the hook, so the same stream
  // must now inflate fully.
  std::vector<std::uint8_t> out(raw);
  EXPECT_EQ(rmf::InflateRecord(z.data(), z.size(), raw, out.data(), out.size()), RmfRecordStatus::kOk);
  EXPECT_EQ(out, plain);
}

TEST(RmfRecordFrameTest, WalkOfATileStopsAtTheEnd) {
  // Three records of one tile, the first two saying that another follows,
  // then bytes of the next tile. Plain and compressed files give the same
  // records.
  const std::vector<std::vector<std::uint8_t>> records = {PlainRecord(70, 0x02, 1), PlainRecord(59, 0x03, 2),
                                                          PlainRecord(90, 0x00, 3)};
  // The same walk runs over plain and compressed storage of the same records.
  for (bool compressed : {false, true}) {
    std::vector<std::uint8_t> tile;
    for (const auto& r : records) {
      std::vector<std::uint8_t> stored = compressed ? CompressedRecord(r) : r;
      tile.insert(tile.end(), stored.begin(), stored.end());
    }
    ExactBuffer window(tile);
    std::size_t at = 0;
    std::size_t seen = 0;
    bool more = true;
    // The loop is driven only by the records' own more-follows flag: flags 0x02 and 0x03 have it,
    // 0x00 ends the tile.
    while (more) {
      rmf::RmfRecordFrame frame{};
      ASSERT_EQ(rmf::FrameRecord(window.data() + at, window.size() - at, compressed, &frame),
                RmfRecordStatus::kOk);
      RmfRecordStatus status{};
      std::vector<std::uint8_t> record = Unpacked(frame, &status);
      ASSERT_EQ(status, RmfRecordStatus::kOk);
      ASSERT_LT(seen, records.size());
      EXPECT_EQ(record, records[seen]);
      more = (rmf::RecordFlags(record.data(), record.size()) & rmf::kRecordFlagMore) != 0;
      // The next record starts after the stored bytes, not after the raw length, which differs for
      // compressed records.
      at += frame.storedLength;
      ++seen;
    }
    EXPECT_EQ(seen, records.size());
    // The walk stopped exactly at the end of the third record.
    EXPECT_EQ(at, tile.size());
    rmf::RmfRecordFrame frame{};
    // An empty rest of the window is a read error, which is what ends a tile walk that runs past
    // its records.
    EXPECT_EQ(rmf::FrameRecord(window.data() + at, window.size() - at, compressed, &frame),
              RmfRecordStatus::kReadError);
  }
}

TEST(RmfRecordHeaderTest, DecodesFieldsAndPointWidthFromByte3) {
  // Byte 27 (top byte of the box's maximum latitude) is 0x01 in every record
  // here; only byte 3 says how wide the points are.
  struct Case {
    std::uint8_t flags;
    std::uint32_t wide, more;
  };
  // Bit 0 of byte 3 gives wide points and bit 1 more-follows; 0xfc has neither, so no other bit
  // sets them.
  for (const Case& c : {Case{0x00, 0, 0}, Case{0x01, 1, 0}, Case{0x02, 0, 1}, Case{0x03, 1, 1},
                        Case{0xfc, 0, 0}}) {
    std::vector<std::uint8_t> bytes = PlainRecord(58, c.flags);
    // Checks that the box's top byte is set, so a decoder reading the width from byte 27 would be
    // caught.
    ASSERT_EQ(bytes[27], 0x01);
    ExactBuffer record(bytes);
    rmf::RmfRecordHeader h{};
    ASSERT_TRUE(rmf::DecodeRecordHeader(record.data(), record.size(), &h));
    EXPECT_EQ(h.length, 58);
    EXPECT_EQ(h.byte2, 0x77);
    EXPECT_EQ(h.flags, c.flags);
    EXPECT_EQ(h.widePoints, c.wide) << int(c.flags);
    EXPECT_EQ(h.moreFollows, c.more) << int(c.flags);
    EXPECT_EQ(h.pointBase.x, 0x00112233);
    // The y of the point base is signed; comparing its bit pattern avoids spelling a negative
    // value.
    EXPECT_EQ(static_cast<std::uint32_t>(h.pointBase.y), 0xfedcba98u);
    EXPECT_EQ(h.box.x1, 1);
    EXPECT_EQ(h.box.y1, 2);
    EXPECT_EQ(h.box.x2, 3);
    EXPECT_EQ(h.box.y2, 0x01000004);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(h.tableWords[i], 0x100 + i);
    // RecordFlags returns byte 3 as it stands.
    EXPECT_EQ(rmf::RecordFlags(record.data(), record.size()), c.flags);
  }
}

TEST(RmfRecordHeaderTest, ShortRecords) {
  std::vector<std::uint8_t> bytes = PlainRecord(80, 0x03);
  rmf::RmfRecordHeader h{};
  {
    // 57 bytes at hand, one fewer than the 58-byte header.
    ExactBuffer cut(bytes, 57);  // fewer bytes at hand than the header
    EXPECT_FALSE(rmf::DecodeRecordHeader(cut.data(), cut.size(), &h));
    // A failed decode leaves the header's flags zero.
    EXPECT_EQ(h.flags, 0);
    // RecordFlags needs only the first four bytes, so it still reads 0x03.
    EXPECT_EQ(rmf::RecordFlags(cut.data(), cut.size()), 0x03);
  }
  {
    ByteWriter w;
    // All 80 bytes are at hand, but the record's own length word says 57, which does not cover the
    // header.
    w.Append(bytes).U16(0, 57);  // the record itself ends before the header does
    ExactBuffer record(w.bytes());
    EXPECT_FALSE(rmf::DecodeRecordHeader(record.data(), record.size(), &h));
  }
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint8_t flags;
  };
  // RecordFlags needs both four bytes at hand and a length word of at least 4: {4,0,0,3} gives 3,
  // length 3 gives 0 although byte 3 exists, and three or fewer bytes give 0.
  for (const Case& c : {Case{{4, 0, 0, 3}, 3}, Case{{3, 0, 0, 3}, 0}, Case{{9, 0, 0}, 0}, Case{{9}, 0},
                        Case{{}, 0}}) {
    ExactBuffer record(c.bytes);
    EXPECT_EQ(rmf::RecordFlags(record.data(), record.size()), c.flags);
    EXPECT_FALSE(rmf::DecodeRecordHeader(record.data(), record.size(), &h));
  }
  // A null record gives flags 0 and no header, whatever count is passed.
  EXPECT_EQ(rmf::RecordFlags(nullptr, 100), 0);
  EXPECT_FALSE(rmf::DecodeRecordHeader(nullptr, 100, &h));
}

// Every reader of records (the source's check before caching, the feature
// slots, the query, the dump) lays out the tables through this one function.
TEST(RmfRecordTablesTest, TablesInsideTheRecordAndWhatLiesInside) {
  // Every case lays its tables out in a 100-byte record with the 58-byte header in front.
  constexpr std::uint32_t kLength = 100;
  struct Case {
    const char* what;
    std::uint16_t pointTable, pointCount;
    bool wide;
    std::uint16_t partTable, partCount;
    std::uint32_t entrySize;
    std::uint16_t textBase, wordBase;
    bool fits;
    std::uint32_t pointsInside, partsInside;
  };
  // Narrow points take 4 bytes and wide ones 8, so 5 narrow points at 58 end at 78 and 2 parts of
  // 10 bytes at 78 end at 98. The text and word bases may reach the record's end but not pass it.
  // An entry size of 9 fails even though both entries lie inside, and an empty table still fails
  // when its start lies past the end.
  const Case cases[] = {
      {"every table ends at the record's end", 58, 5, false, 78, 2, 10, 98, 100, true, 5, 2},
      {"wide points, one beyond", 58, 6, true, 58, 0, 10, 98, 98, false, 5, 0},
      {"wide points, all inside", 58, 5, true, 98, 0, 12, 98, 98, true, 5, 0},
      {"a part entry beyond", 58, 5, false, 78, 3, 10, 98, 98, false, 5, 2},
      {"wide entries, the second one beyond", 58, 5, false, 78, 2, 12, 98, 98, false, 5, 1},
      {"text area beyond", 58, 5, false, 78, 2, 10, 101, 98, false, 5, 2},
      {"word area beyond", 58, 5, false, 78, 2, 10, 98, 101, false, 5, 2},
      {"entries too small to hold a part", 58, 5, false, 78, 2, 9, 98, 98, false, 5, 2},
      {"an empty point table beyond the record", 120, 0, false, 78, 2, 10, 98, 98, false, 0, 2},
      {"empty tables at the record's end", 100, 0, false, 100, 0, 10, 100, 100, true, 0, 0},
      {"a point table starting beyond the record", 101, 1, false, 78, 0, 10, 98, 98, false, 0, 0},
  };
  for (const Case& c : cases) {
    rmf::RmfRecordHeader h{};
    h.length = kLength;
    h.widePoints = c.wide ? 1 : 0;
    // Words 0..4 and 7 hold the point table, point count, part table, part count, text base and
    // word base.
    h.tableWords[0] = c.pointTable;
    h.tableWords[1] = c.pointCount;
    h.tableWords[2] = c.partTable;
    h.tableWords[3] = c.partCount;
    h.tableWords[4] = c.textBase;
    h.tableWords[7] = c.wordBase;
    rmf::RmfRecordTables t{};
    // The result says whether everything fits, but the layout and the inside counts are filled
    // either way.
    EXPECT_EQ(rmf::LocateRecordTables(h, kLength, c.entrySize, &t), c.fits) << c.what;
    // Counts the whole entries inside the record: 6 wide points at 58 end at 106, so only the 5
    // ending at 98 are counted.
    EXPECT_EQ(t.pointsInside, c.pointsInside) << c.what;
    EXPECT_EQ(t.partsInside, c.partsInside) << c.what;
    EXPECT_EQ(t.pointSize, c.wide ? 8u : 4u) << c.what;
    EXPECT_EQ(t.pointTable, c.pointTable) << c.what;
    EXPECT_EQ(t.partTable, c.partTable) << c.what;
    EXPECT_EQ(t.entrySize, c.entrySize) << c.what;
    EXPECT_EQ(t.textBase, c.textBase) << c.what;
    EXPECT_EQ(t.wordBase, c.wordBase) << c.what;
  }
  // The largest tables the 16-bit words can name do not wrap.
  rmf::RmfRecordHeader h{};
  h.widePoints = 1;
  // Offsets and counts of 0xffff with 8-byte points and 4294967295-byte entries would pass 32 bits
  // if multiplied as they stand.
  h.tableWords[0] = h.tableWords[1] = h.tableWords[2] = h.tableWords[3] = 0xffff;
  rmf::RmfRecordTables t{};
  // The tables start at the record's very end, so nothing fits and nothing counts as inside.
  EXPECT_FALSE(rmf::LocateRecordTables(h, 0xffff, 0xffffffffu, &t));
  EXPECT_EQ(t.pointsInside, 0u);
  EXPECT_EQ(t.partsInside, 0u);
}

// ---- randomised mutations ---------------------------------------------------------

constexpr std::uint32_t kSeed = 0x52a1f00d;

// Changes a few bytes, cuts or extends the buffer; the bytes put in favour
// the characters and values the decoders look at.
void Mutate(std::vector<std::uint8_t>& bytes, std::mt19937& rng) {
  // Bytes that appear in the headers, records and annotation texts.
  static const std::uint8_t kInteresting[] = {0, 1, 2, 3, 4, 0x7f, 0x80, 0xff, ':', ',', '-', '+', ' ',
                                              '.', '0', '5', '9', 'F', 'V', 'U'};
  // One to eight edits per mutation.
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    // Six branches: random bytes twice as often as the rest, an interesting byte, a cut, an
    // insertion, or a 16-bit word.
    switch (rng() % 6) {
      case 0:
      case 1:
        if (!bytes.empty()) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        break;
      case 2:
        if (!bytes.empty()) bytes[rng() % bytes.size()] = kInteresting[rng() % sizeof(kInteresting)];
        break;
      case 3:
        // Any new length from 0 up to the current size; an empty buffer stays empty.
        if (!bytes.empty()) bytes.resize(rng() % (bytes.size() + 1));
        break;
      case 4:
        // Insertion works even on an empty buffer, so a cut-down buffer can grow again.
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(rng() % (bytes.size() + 1)),
                     kInteresting[rng() % sizeof(kInteresting)]);
        break;
      default:
        if (bytes.size() >= 2) {
          // At most size - 2, so both bytes of the word fit.
          std::size_t at = rng() % (bytes.size() - 1);
          // Three times in four the word is below 80, small enough to land near the real lengths
          // and offsets; otherwise it is any 16-bit value.
          std::uint16_t v = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : rng() % 80);
          bytes[at] = static_cast<std::uint8_t>(v);
          bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
    }
  }
}

TEST(RmfFileFormatFuzzTest, HeaderMutations) {
  // A fixed seed makes every round reproducible; failures report the seed and the round.
  std::mt19937 rng(kSeed);
  const std::vector<std::uint8_t> valid = ValidHeader();
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> bytes = valid;
    Mutate(bytes, rng);
    // The mutated bytes in a block of exactly their size, so any read past them is reported.
    ExactBuffer exact(bytes);
    rmf::RmfFileHeader h{};
    int result = rmf::DecodeFileHeader(exact.data(), exact.size(), &h);
    // Any other result code means the decoder took a path none of the checks should reach.
    ASSERT_TRUE(result == rmf::kRmfFileAccepted || result == rmf::kRmfFileTooShort ||
                result == kRmfCannotOpen || result == kRmfHeaderRejected)
        << "seed " << kSeed << " round " << round;
    if (result == rmf::kRmfFileAccepted) {
      // An accepted header must keep the index ending exactly at the offset table, with the sum in
      // 64 bits.
      ASSERT_EQ(std::uint64_t{h.indexOffset} + 12ull * h.indexCount, h.offsetTableOffset) << round;
      // The level range stays within 1..8, or is the empty range 8..1.
      ASSERT_TRUE((h.minLevel <= h.maxLevel && h.minLevel >= 1 && h.maxLevel <= 8) ||
                  (h.minLevel == 8 && h.maxLevel == 1))
          << round;
    }
  }
}

TEST(RmfFileFormatFuzzTest, AnnotationMutations) {
  std::mt19937 rng(kSeed + 1);
  // Every annotation key is in the valid block, so mutations reach each value parser.
  const std::vector<std::uint8_t> valid =
      Block({"FILENAME: world.rmf", "RMF Compile: 12", "ENCODING: UTF-8", "Default Language: fr",
             "UDM Version: 2.3", "Vehicle Types List: 1,5,12"});
  // One heap for all rounds, so a single lost block makes the counts differ from then on.
  CountingHeap heap;
  rmf::RmfHeapHooks hooks = heap.Hooks();
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> bytes = valid;
    Mutate(bytes, rng);
    ExactBuffer exact(bytes);
    rmf::RmfAnnotations a{};
    // The only kinds of failure allowed are malformed and header rejected.
    int result = rmf::DecodeAnnotations(exact.data(), exact.size(), &a, &hooks);
    ASSERT_TRUE(result == rmf::kRmfFileAccepted || result == kRmfMalformed ||
                result == kRmfHeaderRejected)
        << "seed " << kSeed + 1 << " round " << round << " result " << result;
    if (result == rmf::kRmfFileAccepted) {
      // Every value ends inside the block copy.
      for (const char* value : {a.fileName, a.rmfCompile, a.encoding, a.defaultLanguage}) {
        if (value == nullptr) continue;
        ASSERT_GE(value, a.block);
        ASSERT_LE(value, a.block + a.blockLength);
        ASSERT_LE(value + std::strlen(value), a.block + a.blockLength) << round;
      }
      // No number above 65535 is accepted, so the table never needs more than 65536 entries, each
      // 0 or 1.
      ASSERT_LE(a.vehicleTypeCount, 65536u);
      for (std::uint32_t i = 0; i < a.vehicleTypeCount; ++i) ASSERT_LE(a.vehicleTypes[i], 1);
    } else {
      // A failed decode leaves nothing to free.
      ASSERT_EQ(a.block, nullptr);
    }
    rmf::FreeAnnotations(&a);
    // Every allocation must have come back, whether the decode failed or FreeAnnotations ran.
    ASSERT_EQ(heap.allocations, heap.releases) << round;
  }
}

TEST(RmfFileFormatFuzzTest, RecordMutations) {
  std::mt19937 rng(kSeed + 2);
  std::vector<std::uint8_t> plainTile;
  std::vector<std::uint8_t> compressedTile;
  // Records of 61, 200 and 58 bytes and a 3-byte one; all have flags 0x02 and a fill seeded by
  // their length.
  for (std::uint16_t length : {61, 200, 58, 3}) {
    std::vector<std::uint8_t> r = PlainRecord(length, 0x02, static_cast<std::uint8_t>(length));
    // PlainRecord pads short records to 58 bytes, so this one is cut back to the 3 bytes its
    // length word names.
    if (length == 3) r.resize(3);
    std::vector<std::uint8_t> z = CompressedRecord(r);
    plainTile.insert(plainTile.end(), r.begin(), r.end());
    compressedTile.insert(compressedTile.end(), z.begin(), z.end());
  }
  int framed = 0;
  for (int round = 0; round < 20000; ++round) {
    // Odd rounds walk the compressed tile, even rounds the plain one.
    bool compressed = (round & 1) != 0;
    std::vector<std::uint8_t> bytes = compressed ? compressedTile : plainTile;
    Mutate(bytes, rng);
    ExactBuffer window(bytes);
    std::size_t at = 0;
    // Step through the window the way a tile walk does; every step moves on,
    // so the walk ends within window.size() steps.
    for (std::size_t steps = 0;; ++steps) {
      // Each step moves at least one byte, so more steps than bytes would mean the walk had
      // stopped moving.
      ASSERT_LE(steps, window.size()) << "seed " << kSeed + 2 << " round " << round;
      rmf::RmfRecordFrame frame{};
      RmfRecordStatus status =
          rmf::FrameRecord(window.data() + at, window.size() - at, compressed, &frame);
      // A read error is the only status that ends a walk.
      if (status == RmfRecordStatus::kReadError) break;
      ASSERT_NE(status, RmfRecordStatus::kBadArgument) << round;
      // Every other status must give a stored length that moves the walk on and stays inside the
      // rest of the window.
      ASSERT_GE(frame.storedLength, 1u) << round;
      ASSERT_LE(frame.storedLength, window.size() - at) << round;
      if (status == RmfRecordStatus::kOk) {
        ++framed;
        // A destination of exactly the raw length, so any write past it is reported.
        ExactBuffer record(nullptr, frame.rawLength);
        if (rmf::UnpackRecord(frame, record.data(), record.size()) == RmfRecordStatus::kOk) {
          rmf::RmfRecordHeader h{};
          // The results are ignored; these calls only have to stay inside the record's bytes.
          rmf::DecodeRecordHeader(record.data(), record.size(), &h);
          rmf::RecordFlags(record.data(), record.size());
        }
      }
      // Skips kEmpty and kUnreadable records as well, as a tile walk does.
      at += frame.storedLength;
    }
  }
  // Over 20000 rounds the walk must frame most records, so the mutations still reach the unpack
  // and header code.
  EXPECT_GT(framed, 10000) << "the mutations should leave most records readable";
}

}  // namespace
