// Build-time tool: packs the interface build into the program. Every file is Brotli-compressed
// into one blob (pulled in with .incbin) and listed in a sorted table with its content type and,
// for scripts, the CSP source hash.
//
//   embed_assets <input folder> <output .cpp> <output .S> <output blob>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  // The bound is 0 when it would overflow size_t; the fallback still gives the encoder a buffer to
  // try.
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  // size goes in as the buffer's capacity and comes back as the compressed length, which the
  // resize below cuts to.
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The quotes belong to the CSP source syntax. The 32 digest bytes become 44 base64 characters plus
// a closing NUL, which fits the 64-byte buffer; n leaves the NUL out, so the whole text is 8 + 44
// + 1 = 53 characters.
std::string csp_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string content_type(const fs::path& p) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"}};
  // Compared exactly, case included, so ".JS" gets the general binary type.
  std::string ext = p.extension().string();
  for (auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

// Quotes and backslashes are the only characters escaped, so the text must hold no line break. It
// serves both the C++ table and the assembler's .incbin path.
std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed_assets <input folder> <out.cpp> <out.S> <out.blob>\n";
    return 2;
  }
  fs::path input = argv[1];
  struct Entry {
    std::string key, type, hash;
    size_t offset, size;
  };
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(input))
    if (e.is_regular_file()) files.push_back(e.path());
  std::vector<Entry> entries;
  std::string blob;
  for (const fs::path& f : files) {
    std::string data = read_all(f);
    std::string packed = compress(data);
    // Keys are rooted at the input folder with forward slashes: "dist/assets/app.js" under "dist"
    // becomes "/assets/app.js".
    std::string key = "/" + fs::relative(f, input).generic_string();
    std::string ext = f.extension().string();
    // The hash covers the uncompressed bytes, as a browser hashes the script it received after
    // decoding. The offset is the blob's length before this file is appended, so the append must
    // come after: files packed to 100 and 40 bytes get offsets 0 and 100.
    entries.push_back({key, content_type(f), (ext == ".js" || ext == ".mjs") ? csp_hash(data) : "",
                       blob.size(), packed.size()});
    blob += packed;
  }
  // The lookup at run time is a binary search and needs this order. The blob keeps the order of
  // the walk, since each entry carries its own offset.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.key < b.key; });

  std::ofstream(argv[4], std::ios::binary) << blob;
  // The path is made absolute so that .incbin finds the blob whatever folder the assembler runs
  // in. The last section marks the object as not needing an executable stack.
  std::ofstream asm_out(argv[3]);
  asm_out
      << "  .section .rodata\n  .global quirlo_embedded_blob\n  .balign 16\nquirlo_embedded_blob:\n"
      << "  .incbin " << c_string(fs::absolute(argv[4]).string()) << "\n"
      << "  .section .note.GNU-stack,\"\",@progbits\n";

  std::ofstream cpp(argv[2]);
  // C linkage keeps the symbol's name unmangled, so it matches the label in the assembler file.
  // Entries point into the blob by offset and their texts are literals, so nothing is copied when
  // the table is built.
  cpp << "// Made by embed_assets from the interface build.\n#include "
         "\"shell/assets/embedded_assets.h\"\n\n"
      << "extern \"C\" const unsigned char quirlo_embedded_blob[];\n\nnamespace quirlo {\n\n"
      << "const std::vector<EmbeddedAssetEntry>& embedded_asset_entries() {\n"
      << "  static const std::vector<EmbeddedAssetEntry> entries = {\n";
  for (const Entry& e : entries) {
    cpp << "      {" << c_string(e.key) << ", " << c_string(e.type) << ", " << c_string(e.hash)
        << ", quirlo_embedded_blob + " << e.offset << ", " << e.size << "},\n";
  }
  cpp << "  };\n  return entries;\n}\n\n}  // namespace quirlo\n";
  return 0;
}
