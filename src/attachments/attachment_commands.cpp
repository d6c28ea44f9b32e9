// The image and attachment commands as the page calls them.
#include "attachments/attachments.h"

namespace quirlo {

// Each handler reads its arguments through TRY, so the first bad one ends the call before anything
// is stored. The two handlers that need the database capture states by reference, so the registry
// must outlive them; the two image handlers work without it.
void register_attachment_commands(Dispatcher& dispatcher, const StateRegistry& states) {
  (void)dispatcher.handle("save_asset_image", [](CommandCall& call) -> Result<Json> {
    std::string file_name = TRY(call.args().text("filename"));
    std::string data = TRY(call.args().text("dataBase64"));
    std::string mime = TRY(call.args().text("mimeType"));
    StoredImage image = TRY(store_image_data(file_name, data, mime));
    Json answer = Json::object();
    answer["filePath"] = std::move(image.file_path);
    answer["assetUrl"] = std::move(image.data_url);
    return answer;
  });
  (void)dispatcher.handle("attach_file_bytes", [&states](CommandCall& call) -> Result<Json> {
    std::string file_name = TRY(call.args().text("fileName"));
    std::string data = TRY(call.args().text("dataBase64"));
    // Looked up after the arguments have been read, so an argument error is reported ahead of a
    // workspace error.
    Database& db = TRY(workspace_of(states, call));
    return attach_file_bytes(db, file_name, data);
  });
  (void)dispatcher.handle("attach_paths", [&states](CommandCall& call) -> Result<Json> {
    std::vector<std::string> paths = TRY(call.args().text_list("paths"));
    Database& db = TRY(workspace_of(states, call));
    // Failures of single paths travel inside the answer, so the command itself succeeds even if no
    // path could be attached.
    return attach_paths(db, paths);
  });
  (void)dispatcher.handle("save_local_note_image", [](CommandCall& call) -> Result<Json> {
    std::string note_path = TRY(call.args().text("notePath"));
    std::string file_name = TRY(call.args().text("filename"));
    std::string data = TRY(call.args().text("dataBase64"));
    std::string mime = TRY(call.args().text("mimeType"));
    return save_local_note_image(note_path, file_name, data, mime);
  });
}

}  // namespace quirlo
