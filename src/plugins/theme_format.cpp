// Theme files and their tokens: the JSON form read from and written to "<id>.quirlo-theme.json".
#include "plugins/plugin_files.h"

namespace quirlo {

// Converts theme files between JSON text and ThemeDiskFile. Reading goes from parse_theme_manifest
// through a check of the whole object to its members, with the tokens handed to tokens_from_json;
// serialize_theme_file goes the other way through tokens_to_json. Both token functions pair
// kTokenKeys[i] with values[i], so the order of this array decides which slot a name fills.
const std::array<const char*, kTokenCount> kTokenKeys = {
    "bgPrimary",       "bgSecondary",   "bgSidebar",   "bgHover",       "bgElevated",
    "textPrimary",     "textSecondary", "textMuted",   "borderColor",   "accentColor",
    "codeInlineColor", "codeInlineBg",  "codeBlockBg", "tableHeaderBg", "calloutBg",
    "selectionBg",     "fontSans",      "fontSerif",   "fontMono",      "radiusMd"};

namespace {

// An absent member leaves `out` as it was, so the struct's default stands. A member that is
// present but cannot be read as text is an error.
Status read_text_member(const Json& object, std::string_view key, std::string& out) {
  const Json* value = json_field(object, key);
  if (value != nullptr) out = TRY(read_json_text(*value));
  return {};
}

}  // namespace

Json tokens_to_json(const ThemeTokens& tokens) {
  Json out = Json::object();
  for (size_t i = 0; i < kTokenCount; ++i) {
    // An unset token is left out of the object, not written as null or as an empty string.
    if (tokens.values[i]) append_new_member(out, kTokenKeys[i], *tokens.values[i]);
  }
  return out;
}

// The name list below is spelled out by index up to 19, so a new token has to be added there as
// well as to kTokenKeys and kTokenCount.
Result<ThemeTokens> tokens_from_json(const Json& value) {
  Json object = TRY(record_object(
      value, "ThemeTokens",
      {kTokenKeys[0],  kTokenKeys[1],  kTokenKeys[2],  kTokenKeys[3],  kTokenKeys[4],
       kTokenKeys[5],  kTokenKeys[6],  kTokenKeys[7],  kTokenKeys[8],  kTokenKeys[9],
       kTokenKeys[10], kTokenKeys[11], kTokenKeys[12], kTokenKeys[13], kTokenKeys[14],
       kTokenKeys[15], kTokenKeys[16], kTokenKeys[17], kTokenKeys[18], kTokenKeys[19]}));
  ThemeTokens tokens;
  for (size_t i = 0; i < kTokenCount; ++i) {
    tokens.values[i] = TRY(optional_text(object, kTokenKeys[i]));
  }
  return tokens;
}

// Stops at the first member that fails and returns its error, so no half-filled theme gets out.
// The values are not judged here: an empty id or an unfamiliar kind passes through.
Result<ThemeDiskFile> parse_theme_manifest(std::string_view text) {
  Json parsed = TRY(parse_json(text));
  // These names must stay in step with the reads below and with the members serialize_theme_file
  // writes.
  Json object = TRY(record_object(parsed, "ThemeDiskFile",
                                  {"id", "kind", "name", "author", "version", "description",
                                   "baseMode", "builtin", "tokens", "customCss", "updatedAt"}));
  ThemeDiskFile file;
  TRY_STATUS(read_text_member(object, "id", file.id));
  TRY_STATUS(read_text_member(object, "kind", file.kind));
  TRY_STATUS(read_text_member(object, "name", file.name));
  TRY_STATUS(read_text_member(object, "author", file.author));
  TRY_STATUS(read_text_member(object, "version", file.version));
  TRY_STATUS(read_text_member(object, "description", file.description));
  TRY_STATUS(read_text_member(object, "baseMode", file.base_mode));
  if (const Json* builtin = json_field(object, "builtin"))
    file.builtin = TRY(read_json_bool(*builtin));
  if (const Json* tokens = json_field(object, "tokens"))
    file.tokens = TRY(tokens_from_json(*tokens));
  TRY_STATUS(read_text_member(object, "customCss", file.custom_css));
  TRY_STATUS(read_text_member(object, "updatedAt", file.updated_at));
  return file;
}

// Writes every member, empty ones too, in this fixed order, so the same theme gives the same text
// each time. Only unset tokens are omitted.
std::string serialize_theme_file(const ThemeDiskFile& file) {
  Json out = Json::object();
  append_new_member(out, "id", file.id);
  append_new_member(out, "kind", file.kind);
  append_new_member(out, "name", file.name);
  append_new_member(out, "author", file.author);
  append_new_member(out, "version", file.version);
  append_new_member(out, "description", file.description);
  append_new_member(out, "baseMode", file.base_mode);
  append_new_member(out, "builtin", file.builtin);
  append_new_member(out, "tokens", tokens_to_json(file.tokens));
  append_new_member(out, "customCss", file.custom_css);
  append_new_member(out, "updatedAt", file.updated_at);
  return to_json_pretty(out);
}

}  // namespace quirlo
