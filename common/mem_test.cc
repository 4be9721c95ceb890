/*
 * Tests the memory layer's per-function tags and its allocation trace. The functions in namespaces
 * one and two exist so that their MEM_TAG values can be compared: the first test checks that a
 * function's uses of MEM_TAG agree, and that functions of the same name in different namespaces,
 * or different functions in one namespace, get different tags. Each trace test runs its body
 * through RunChild, switching destinations on with mem_seton, and then checks what the child left
 * in its outputs and files against lines built from the tag and block address in hex.
 */
#include "common/mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"
#include "tests/support/diag.h"
#include "tests/support/testsupport.h"

namespace one {
MemTag Create() { return MEM_TAG; }
char* Copy(const char* text, MemTag* tag) {
  *tag = MEM_TAG;
  return mem_copytext(MEM_TAG, text);
}
}  // namespace one
namespace two {
MemTag Create() { return MEM_TAG; }
char* Copy(const char* text, MemTag* tag) {
  *tag = MEM_TAG;
  return mem_copytext(MEM_TAG, text);
}
MemTag Twice(MemTag* second) {
  *second = MEM_TAG;
  return MEM_TAG;
}
}  // namespace two

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;

// Formats a value the way the trace prints tags and addresses: hex, right-aligned in 8 columns,
// after a cast to unsigned. For example, 0x1234 gives "    1234".
std::string Hex8(std::uintptr_t value) {
  char text[16];
  snprintf(text, sizeof text, "%8x", static_cast<unsigned>(value));
  return text;
}

TEST(MemTag, OneTagPerFunctionEvenForEqualNames) {
  // Twice stores one MEM_TAG use through second and returns another, so both come from the same
  // function.
  MemTag second = 0;
  MemTag first = two::Twice(&second);
  EXPECT_EQ(first, second);
  EXPECT_NE(one::Create(), two::Create());
  EXPECT_NE(first, two::Create());
}

TEST(MemTrace, LinesGoToEveryDestinationInOrder) {
  TempDir dir;
  std::string both = dir / "both";
  std::string file = dir / "mem.trace";
  std::string address = dir / "address";
  // The file is filled before the child starts, so the check inside the child shows that mem_seton
  // empties it.
  testsupport::WriteFile(file, "an older trace\n");
  auto child = RunChild([&] {
    testsupport::MergeOutputs(both);
    mem_seton(OUT_FILE, file.c_str());
    // The file is made at once, emptied of what it held.
    if (ReadFile(file) != "") _exit(3);
    mem_seton(OUT_STDERR, nullptr);
    mem_seton(OUT_STDOUT, nullptr);
    // In the expected lines, 100 bytes appears as hex "64" and tag 0x1234 appears as "1234".
    void* block = mem_alloc(0x1234, 100);
    // The child passes the block's address out through a file, because the parent needs it to
    // build the expected lines.
    testsupport::WriteFile(address, std::to_string(reinterpret_cast<std::uintptr_t>(block)));
    mem_free(0xbeef, block);
  });
  ASSERT_EQ(child.status, 0);
  std::string block = Hex8(std::stoull(ReadFile(address)));
  std::string lines = "malloc     1234       64 " + block + "\nfree       beef " + block + "\n";
  std::string mallocLine = lines.substr(0, lines.find('\n') + 1);
  std::string freeLine = lines.substr(mallocLine.size());
  // Both standard streams are merged into one file, so each trace line appears twice, once for
  // each stream, and the malloc line comes before the free line.
  EXPECT_EQ(ReadFile(both), mallocLine + mallocLine + freeLine + freeLine);
  EXPECT_EQ(ReadFile(file), lines);
}

// A copied text is filed under its caller's tag, so the trace tells the
// copies of two callers apart.
TEST(MemTrace, CopiesOfATextCarryTheirCallersTag) {
  auto child = RunChild([] {
    mem_seton(OUT_STDOUT, nullptr);
    MemTag tags[2];
    char* first = one::Copy("abc", &tags[0]);
    char* second = two::Copy("", &tags[1]);
    fprintf(stderr, "%s|%s|%s|%s", first, second, Hex8(tags[0]).c_str(), Hex8(tags[1]).c_str());
    mem_free(0, first);
    mem_free(0, second);
  });
  ASSERT_EQ(child.status, 0);
  // 22 characters are "abc", "|", "" and "|", which make 5, then 8 hex digits, then "|", then 8
  // more hex digits. That is why the two tags are taken from offsets 5 and 14.
  ASSERT_EQ(child.err.size(), 22u) << child.err;
  EXPECT_EQ(child.err.substr(0, 5), "abc||");
  std::string first = child.err.substr(5, 8);
  std::string second = child.err.substr(14, 8);
  EXPECT_NE(first, second);
  // Each copy holds the text and its NUL.
  EXPECT_NE(child.out.find("malloc " + first + "        4 "), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("malloc " + second + "        1 "), std::string::npos) << child.out;
}

TEST(MemTrace, WithoutDestinationsOrItsFileNothingIsWritten) {
  TempDir dir;
  std::string missing = dir / "no/such/dir/mem.trace";
  auto child = RunChild([&] {
    void* quiet = mem_alloc(1, 8);
    mem_free(1, quiet);
    // The file cannot be made: its bit is dropped and nothing writes to it.
    mem_seton(OUT_FILE, missing.c_str());
    // Neither destination is on at this point, so the alloc and free of tags 1 and 2 produce no
    // line.
    void* still = mem_alloc(2, 0);
    mem_free(2, still);
    mem_seton(OUT_STDOUT, nullptr);
    mem_free(3, nullptr);
  });
  EXPECT_EQ(child.status, 0);
  // Freeing a null pointer still writes a trace line, with address 0 right-aligned like any other.
  EXPECT_EQ(child.out, "free          3        0\n");
  EXPECT_EQ(child.err, "");
  EXPECT_FALSE(Exists(missing));
}

}  // namespace
