// The export commands: a page or Markdown through one writer into the file the user chooses.
#include "commands/export_commands.h"

#include <cstdlib>
#include <filesystem>
#include <span>

#include "commands/export_files.h"
#include "export/export.h"
#include "markdown/markdown.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Format names and writers are not one to one: "md" and "markdown" both use the Markdown writer.
enum class Writer { markdown, docx, html, epub, opml, latex };

// One row of the format table: `name` is matched against the command's `format` argument, and the
// last three fields fill the save dialog.
struct ExportFormat {
  std::string_view name;
  Writer writer;
  std::string_view extension;
  std::string_view filter_name;
  std::string_view title;
};

// find_format hands out pointers into this table, which stay valid because it has static storage.
// Name and extension may differ: "latex" saves a .tex file.
constexpr ExportFormat kFormats[] = {
    {"md", Writer::markdown, "md", "Markdown 文件", "导出为 Markdown"},
    {"markdown", Writer::markdown, "md", "Markdown 文件", "导出为 Markdown"},
    {"docx", Writer::docx, "docx", "Word 文档", "导出为 Word 文档"},
    {"html", Writer::html, "html", "网页文件", "导出为 HTML"},
    {"epub", Writer::epub, "epub", "EPUB 电子书", "导出为 EPUB 电子书"},
    {"opml", Writer::opml, "opml", "OPML 思维导图 / 大纲", "导出为思维导图 (OPML)"},
    {"latex", Writer::latex, "tex", "LaTeX 文件", "导出为 LaTeX"},
};

// The match is exact and case-sensitive, so "MD" finds nothing. Callers must handle the null
// result.
const ExportFormat* find_format(std::string_view name) {
  for (const ExportFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

// Removes every trailing ".md", so "notes.md.md" becomes "notes" while "notes.MD" stays. A name of
// just ".md" becomes empty, and the save dialog then offers its fallback name.
std::string strip_md_suffix(std::string_view name) {
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

// The host of the configured service address, shown in the HTML footer; empty when unset.
std::string footer_domain() {
  const char* service = std::getenv("QUIRLO_SERVICE_URL");
  if (service == nullptr) return {};
  std::string_view address = trim_white_space(service);
  size_t scheme = address.find("://");
  // An address without a scheme yields no footer host. With one, the steps below reduce
  // "me@host:8080/api" to "me@host:8080", then "host:8080", then "host".
  if (scheme == std::string_view::npos) return {};
  address.remove_prefix(scheme + 3);
  // The path, query and fragment go first, so that an '@' or ':' inside them cannot be taken for
  // user info or a port.
  address = address.substr(0, address.find_first_of("/?#"));
  // Drops the user info, which must not appear in the exported page. Searching from the end copes
  // with an '@' inside the user info itself.
  if (size_t at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  // A bracketed IPv6 literal is full of colons; cutting at the first one would leave only "[".
  if (!address.starts_with('[')) address = address.substr(0, address.find(':'));
  // An environment variable can hold arbitrary bytes, and the host goes into an HTML document.
  if (!is_valid_utf8(address)) return {};
  return std::string(address);
}

// The caller passes the document's title as `stem`, not the cleaned file name.
Result<std::string> render_content(Writer writer, const std::string& stem,
                                   const std::string& markdown) {
  switch (writer) {
    case Writer::markdown:
      return markdown;
    case Writer::docx:
      return markdown_to_docx(stem, markdown);
    case Writer::html:
      return markdown_to_html_document(stem, markdown, footer_domain());
    case Writer::epub:
      return markdown_to_epub(stem, markdown);
    case Writer::opml:
      return markdown_to_opml(stem, markdown);
    // LaTeX cannot be rendered here because its image folder is named after the chosen file;
    // write_latex does it once the path is known.
    case Writer::latex:
      break;
  }
  return std::string();
}

// The chosen file's stem and "_images", or "export_images" for a path without one.
std::string latex_image_dir(const fs::path& chosen) {
  std::string stem = chosen.stem().string();
  return (stem.empty() ? std::string("export") : stem) + "_images";
}

// Writes the .tex file first, then the images. The first failure stops the export, and whatever
// was written before it stays on disk.
Status write_latex(const fs::path& chosen, const std::string& title, const std::string& markdown) {
  LatexExport latex = markdown_to_latex(title, markdown, latex_image_dir(chosen));
  TRY_STATUS(write_export_file(chosen, latex.text, "保存失败："));
  for (const LatexImage& image : latex.images) {
    // Image paths are resolved against the folder of the .tex file: "paper.tex" keeps its images
    // under "paper_images" beside it.
    fs::path target = chosen.parent_path() / image.relative_path;
    TRY_STATUS(create_parent_folders(target, "保存图片失败："));
    TRY_STATUS(write_export_file(target, image.bytes, "保存图片失败："));
  }
  return {};
}

// The document's title: a page's own title, else the name's stem. Only the file name is cleaned
// of the characters file systems refuse.
std::string document_title(std::string_view page_title, const std::string& stem) {
  // Trimming only decides whether the title is blank; a title that is not blank is returned with
  // its outer spaces.
  return trim_white_space(page_title).empty() ? stem : std::string(page_title);
}

// The shared path of both file commands: look up the format, render, ask for a path, write. An
// unknown format or a failed rendering is therefore reported before a dialog opens, except for
// LaTeX, which renders after the choice.
Result<Json> export_markdown_with_dialog(const SaveDialog& save_dialog, std::string_view file_name,
                                         std::string_view page_title, const std::string& markdown,
                                         std::string_view format_name) {
  std::string stem = strip_md_suffix(file_name);
  const std::string title = document_title(page_title, stem);
  const ExportFormat* format = find_format(format_name);
  if (format == nullptr) return AppError::plain("不支持的导出格式：" + std::string(format_name));
  std::string content;
  if (format->writer != Writer::latex)
    content = TRY(render_content(format->writer, title, markdown));
  // The suggested name comes from the file name, not from the title, which may hold characters a
  // file system refuses.
  SaveDialogSpec spec{std::string(format->title), std::string(format->filter_name),
                      std::string(format->extension), stem,
                      "Untitled." + std::string(format->extension)};
  std::optional<std::string> chosen = TRY(save_dialog(spec));
  // Cancelling is a success with a null answer, so the caller can tell it from an error.
  if (!chosen) return Json(nullptr);
  if (format->writer == Writer::latex) {
    TRY_STATUS(write_latex(*chosen, title, markdown));
  } else {
    TRY_STATUS(write_export_file(*chosen, content, "保存失败："));
  }
  return Json(*chosen);
}

// Returns the document instead of saving it, so no dialog is involved. `filename` carries no
// extension: "notes.md" is answered as "notes".
Json html_export(std::string_view file_name, std::string_view page_title,
                 std::string_view markdown) {
  std::string stem = strip_md_suffix(file_name);
  Json answer = Json::object();
  answer["filename"] = stem;
  answer["html"] =
      markdown_to_html_document(document_title(page_title, stem), markdown, footer_domain());
  return answer;
}

// Turns a missing database into an error that names the command; the pointer returned on success
// is not null.
Result<Database*> workspace(const StateRegistry& states, std::string_view command) {
  Database* db = states.find<Database>();
  if (db == nullptr) return AppError::plain(state_not_managed_text(StateKey::db, command));
  return db;
}

}  // namespace

void register_export_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              SaveDialog save_dialog) {
  (void)dispatcher.handle(
      "export_page_file", [&states, save_dialog](CommandCall& call) -> Result<Json> {
        std::string page_id = TRY(call.args().text("pageId"));
        std::string format = TRY(call.args().text("format"));
        Database* db = TRY(workspace(states, "export_page_file"));
        // An unknown format is not refused here. It reads the page as a document, and
        // export_markdown_with_dialog then reports it, so a failure to read the page comes first.
        const ExportFormat* chosen = find_format(format);
        const MarkdownFor use = chosen != nullptr && chosen->writer == Writer::markdown
                                    ? MarkdownFor::file
                                    : MarkdownFor::document;
        MarkdownFile file = TRY(read_page_markdown(*db, page_id, use));
        return export_markdown_with_dialog(save_dialog, file.file_name, file.title, file.markdown,
                                           format);
      });
  (void)dispatcher.handle("export_markdown_file", [save_dialog](CommandCall& call) -> Result<Json> {
    std::string file_name = TRY(call.args().text("filename"));
    std::string markdown = TRY(call.args().text("markdown"));
    std::string format = TRY(call.args().text("format"));
    // The empty page title makes document_title fall back to the file name's stem.
    return export_markdown_with_dialog(save_dialog, file_name, "", markdown, format);
  });
  (void)dispatcher.handle("export_page_html", [](CommandCall& call) -> Result<Json> {
    std::string page_id = TRY(call.args().text("pageId"));
    MarkdownFile file =
        TRY(read_page_markdown(call.state<Database>(), page_id, MarkdownFor::document));
    return html_export(file.file_name, file.title, file.markdown);
  });
  (void)dispatcher.handle("export_markdown_html", [](CommandCall& call) -> Result<Json> {
    std::string file_name = TRY(call.args().text("filename"));
    std::string markdown = TRY(call.args().text("markdown"));
    return html_export(file_name, "", markdown);
  });
  register_workspace_archive_command(dispatcher, save_dialog);
  register_page_image_command(dispatcher, save_dialog);
}

}  // namespace quirlo
