// libFuzzer target for what sync reads from a remote store: the vault file, page files (plain and
// under a vault key), page file names and WebDAV listings. Any bytes give an answer or an error,
// never a fault or a leak, and a vault record that parses writes back to one that parses the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/page_files.h"
#include "sync/webdav_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quirlo;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      Result<VaultMeta> meta = parse_vault_meta(bytes);
      if (!meta.ok()) break;
      Result<VaultMeta> again = parse_vault_meta(serialize_vault_meta(*meta));
      if (!again.ok() || again->created_at != meta->created_at || again->format != meta->format ||
          again->encryption.has_value() != meta->encryption.has_value())
        __builtin_trap();
      break;
    }
    case 1:
      (void)read_remote_page(bytes, std::nullopt);
      break;
    case 2: {
      VaultKey key{};
      (void)read_remote_page(bytes, key);
      break;
    }
    default:
      (void)parse_page_file_key(bytes);
      (void)scan_hrefs(bytes);
      (void)scan_present_hrefs(bytes);
      break;
  }
  return 0;
}
