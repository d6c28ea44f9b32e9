// Creating, renaming, moving, trashing and opening folder entries as the side bar does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "folders/folder_test_support.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// Drives the folder commands against a real temporary folder and checks up to three things: the
// answer, what the disk holds afterwards, and the follow-up work asked of the hooks. The helpers
// turn names relative to that folder into absolute paths. Tests call ok() or error() directly when
// an argument needs a special spelling, such as "/" or a path with spaces around it. The opener is
// a recording fake, so the trash tests check the request it got and not a vanished file.
class FolderOperationsTest : public FolderCommandsTest {
 protected:
  // Joining an empty name leaves a trailing slash on the folder, so the parent is sent in that
  // form.
  Json create(const std::string& name, bool is_dir) {
    return ok("create_folder_entry", {{"parent", at("")}, {"name", name}, {"isDir", is_dir}});
  }
  Json rename(const std::string& path, const std::string& new_name) {
    return ok("rename_folder_entry", {{"path", at(path)}, {"newName", new_name}});
  }
  std::string rename_error(const std::string& path, const std::string& new_name) {
    return error("rename_folder_entry", {{"path", at(path)}, {"newName", new_name}});
  }
  // An empty target stands for the temporary folder itself, again with a trailing slash.
  Json move(const std::string& path, const std::string& target) {
    return ok("move_folder_entry", {{"path", at(path)}, {"targetDir", at(target)}});
  }
  std::string move_error(const std::string& path, const std::string& target) {
    return error("move_folder_entry", {{"path", at(path)}, {"targetDir", at(target)}});
  }
};

// The name is cleaned first, then given an extension if it is a file, then numbered from 2 until
// it is free. The heading in a new markdown file follows the final name and not the typed one:
// with "Plan.md" and "Plan 2.md" taken, "Plan" becomes "Plan 3.md" and starts with "# Plan 3".
TEST_F(FolderOperationsTest, CreatesUnderTheFirstFreeName) {
  struct Case {
    Strings existing;
    std::string name;
    bool is_dir;
    std::string created;
    std::string text;  // of a file
  };
  // Only a known note extension counts as one, and it is lower-cased. The ".5 final" in "Report
  // 1.5 final" does not count, so ".md" is added after it. Text files start empty, and folder
  // names get no extension.
  const Case cases[] = {
      {{"Plan.md", "Plan 2.md"}, "Plan", false, "Plan 3.md", "# Plan 3\n\n"},
      {{}, "  Ideas.. ", false, "Ideas.md", "# Ideas\n\n"},
      {{}, "notes.", false, "notes.md", "# notes\n\n"},
      {{}, "Report 1.5 final", false, "Report 1.5 final.md", "# Report 1.5 final\n\n"},
      {{}, "photo.backup-old", false, "photo.backup-old.md", "# photo.backup-old\n\n"},
      {{}, "Tasks.TXT", false, "Tasks.txt", ""},
      {{"tasks.txt"}, "tasks.txt", false, "tasks 2.txt", ""},
      {{}, "Draft.MARKDOWN", false, "Draft.markdown", "# Draft\n\n"},
      {{"Archive/"}, "Archive", true, "Archive 2", ""},
      {{}, "Release 1.0", true, "Release 1.0", ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that names made by one case are not taken in the next.
    TempDir fresh;
    for (const std::string& name : c.existing) {
      // A trailing slash in the table marks a folder; it is cut off before the folder is made.
      if (name.ends_with("/"))
        fs::create_directory(fresh / name.substr(0, name.size() - 1));
      else
        write_text(fresh / name, "keep");
    }
    Json entry = ok("create_folder_entry",
                    {{"parent", fresh.path().string()}, {"name", c.name}, {"isDir", c.is_dir}});
    fs::path made = fresh / c.created;
    EXPECT_EQ(entry["path"], made.string()) << c.name;
    EXPECT_EQ(entry["isDir"], c.is_dir) << c.name;
    if (c.is_dir) {
      EXPECT_TRUE(fs::is_directory(made)) << c.name;
    } else {
      EXPECT_EQ(read_text(made), c.text) << c.name;
    }
    // The files that held the wanted names must still have their own text, which shows that
    // numbering did not overwrite them.
    for (const std::string& name : c.existing) {
      if (!name.ends_with("/")) {
        EXPECT_EQ(read_text(fresh / name), "keep");
      }
    }
  }
  // Creating an entry asks for no sync or re-index, unlike renaming, moving and trashing.
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(FolderOperationsTest, NeverWritesThroughALinkThatLeadsNowhere) {
  // The link is "Ghost.md" and its target does not exist. A check that follows links would call
  // the name free, and writing to it would then create "elsewhere.md".
  fs::create_symlink(dir_ / "elsewhere.md", dir_ / "Ghost.md");
  Json entry = create("Ghost", false);
  EXPECT_EQ(entry["name"], "Ghost 2.md");
  EXPECT_EQ(read_text(dir_ / "Ghost 2.md"), "# Ghost 2\n\n");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.md"));
}

TEST_F(FolderOperationsTest, GivesUpAfterAThousandTakenNames) {
  file("x.md");
  // Together with "x.md" this takes 1000 names, the last being "x 1000.md". "x 1001.md" is free,
  // but the command refuses rather than go on counting.
  for (int n = 2; n <= 1000; ++n) file("x " + std::to_string(n) + ".md");
  EXPECT_EQ(error("create_folder_entry", {{"parent", at("")}, {"name", "x"}, {"isDir", false}}),
            "Validation error: 同名条目太多");
}

// Creating and renaming share one set of name rules, so every case runs through both and expects
// the same answer.
TEST_F(FolderOperationsTest, RefusesBadNames) {
  const std::string forbidden = "Validation error: 名称不能包含 / \\ : * ? \" < > | 这些字符";
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  // Names are judged after trimming, so one made of dots and spaces counts as empty. Control
  // characters, here a tab and U+0085, get the same message as the listed ones. Length is counted
  // in characters: "长" and 199 letters are 200 characters but 202 bytes, and pass.
  const Case cases[] = {
      {"", "Validation error: 名称不能为空"},
      {" ... ", "Validation error: 名称不能为空"},
      {"..", "Validation error: 名称不能为空"},
      {"a/b", forbidden},
      {"a\\b", forbidden},
      {"what?", forbidden},
      {"tab\there", forbidden},
      {"next\u0085line", forbidden},
      {std::string(201, 'n'), "Validation error: 名称太长"},
      {std::string(200, 'n'), ""},
      {"长" + std::string(199, 'n'), ""},
  };
  for (const Case& c : cases) {
    // Written again for every case, because an accepted rename takes the file away.
    file("renamed.md");
    Json create_args = {{"parent", at("")}, {"name", c.name}, {"isDir", true}};
    Json rename_args = {{"path", at("renamed.md")}, {"newName", c.name}};
    if (c.error.empty()) {
      // The answered paths are used for the removal, which leaves the folder free of the accepted
      // names for the next case.
      fs::remove(ok("create_folder_entry", create_args)["path"].get<std::string>());
      fs::remove(ok("rename_folder_entry", rename_args)["path"].get<std::string>());
    } else {
      EXPECT_EQ(error("create_folder_entry", create_args), c.error) << c.name;
      EXPECT_EQ(error("rename_folder_entry", rename_args), c.error) << c.name;
    }
  }
}

TEST_F(FolderOperationsTest, RenamesKeepingTheExtensionOfFiles) {
  struct Case {
    std::string old_name;
    bool is_dir;
    std::string new_name;
    std::string result;
  };
  // A new name without an extension keeps the file's old one in lower case, so "notes.MD" becomes
  // "Ideas.md". A typed extension stays as typed, "Ideas.TXT" included. "README" has none to keep,
  // and folders take the new name unchanged.
  const Case cases[] = {
      {"notes.md", false, "Ideas", "Ideas.md"},      {"notes.MD", false, "Ideas", "Ideas.md"},
      {"notes.md", false, "Ideas.txt", "Ideas.txt"}, {"notes.md", false, "Ideas.TXT", "Ideas.TXT"},
      {"README", false, "Intro", "Intro"},           {"box", true, "x.md", "x.md"},
      {"Note.md", false, "note.md", "note.md"},
  };
  for (const Case& c : cases) {
    if (c.is_dir)
      folder(c.old_name);
    else
      file(c.old_name, "body");
    Json entry = rename(c.old_name, c.new_name);
    EXPECT_EQ(entry["path"], at(c.result)) << c.old_name << " -> " << c.new_name;
    EXPECT_EQ(entry["isDir"], c.is_dir);
    EXPECT_FALSE(fs::exists(dir_ / c.old_name)) << c.old_name;
    // Several cases end at the same name, "Ideas.md" for one, and a leftover would make the next
    // rename fail as already taken.
    fs::remove_all(dir_ / c.result);
  }
  // One sync per rename, the change of letter case alone included: seven cases, seven entries.
  EXPECT_EQ(follow_ups(), Strings(std::size(cases), "kb_sync"));
}

TEST_F(FolderOperationsTest, RenameOntoItselfAnswersTheEntryAndStillSyncs) {
  file("Same.md", "body");
  // " Same " is trimmed and given back its ".md", which leads to the entry's own path. That must
  // not be reported as a name already taken.
  Json entry = rename("Same.md", " Same ");
  EXPECT_EQ(entry["path"], at("Same.md"));
  EXPECT_EQ(read_text(dir_ / "Same.md"), "body");
  EXPECT_EQ(follow_ups(), Strings{"kb_sync"});
}

TEST_F(FolderOperationsTest, RenameNeverReplacesAnotherEntry) {
  file("Note.md", "mine");
  file("Other.md", "theirs");
  // A second file beside "Note.md", which needs a disk that tells letter case apart; elsewhere
  // this would write into the first file.
  file("note.md", "lower");
  EXPECT_EQ(rename_error("Note.md", "Other"), "Validation error: 「Other.md」已存在");
  // Another file on a disk that tells letter case apart, not the same entry in other letters.
  EXPECT_EQ(rename_error("Note.md", "note"), "Validation error: 「note.md」已存在");
  EXPECT_EQ(read_text(dir_ / "Other.md"), "theirs");
  EXPECT_EQ(read_text(dir_ / "note.md"), "lower");
  EXPECT_EQ(rename_error("gone.md", "x"), "Not found: 条目不存在：" + at("gone.md"));
  // The disk root has no name of its own to change, so it gets its own message.
  EXPECT_EQ(error("rename_folder_entry", {{"path", "/"}, {"newName", "x"}}),
            "Validation error: 不能重命名磁盘根目录");
  // Refused renames ask for no sync.
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(FolderOperationsTest, MovesIntoAnotherFolder) {
  file("a.md", "body");
  folder("box/inner");
  Json entry = move("a.md", "box");
  EXPECT_EQ(to_json_text(entry["path"]), to_json_text(Json(at("box/a.md"))));
  EXPECT_EQ(read_text(dir_ / "box/a.md"), "body");
  EXPECT_FALSE(fs::exists(dir_ / "a.md"));

  // Moves a folder up one level. The target ends in a slash, yet the answered path has a single
  // separator.
  Json moved_folder = move("box/inner", "");
  EXPECT_EQ(moved_folder["path"], at("inner"));
  EXPECT_EQ(moved_folder["kind"], "dir");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(follow_ups(), (Strings{"kb_sync", "kb_sync"}));
}

TEST_F(FolderOperationsTest, MoveWithinItsOwnFolderChangesNothing) {
  file("box/a.md", "body");
  // The target is the file's own folder, spelled with a trailing slash. The name is taken there by
  // the file itself, which must not count as a conflict.
  Json entry = ok("move_folder_entry", {{"path", at("box/a.md")}, {"targetDir", at("box") + "/"}});
  EXPECT_EQ(entry["path"], at("box/a.md"));
  EXPECT_EQ(read_text(dir_ / "box/a.md"), "body");
  EXPECT_EQ(follow_ups(), Strings{"kb_sync"});
}

TEST_F(FolderOperationsTest, MoveRefusals) {
  folder("box/inner");
  // A link outside "box" that leads inside it. Comparing path texts would miss this, so the check
  // for moving a folder into itself has to follow links.
  fs::create_directory_symlink(dir_ / "box/inner", dir_ / "shortcut");
  file("a.md", "mine");
  file("box/a.md", "theirs");
  struct Case {
    std::string path;
    std::string target;
    std::string error;
  };
  const Case cases[] = {
      {"box", "box/inner", "Validation error: 不能把文件夹移动到它自己里面"},
      {"box", "shortcut", "Validation error: 不能把文件夹移动到它自己里面"},
      {"a.md", "box", "Validation error: 目标文件夹里已有「a.md」"},
      {"gone.md", "box", "Not found: 条目不存在：" + at("gone.md")},
      {"a.md", "nowhere", "Not found: 文件夹不存在或已被移动：" + at("nowhere")},
  };
  for (const Case& c : cases) EXPECT_EQ(move_error(c.path, c.target), c.error) << c.path;
  EXPECT_EQ(error("move_folder_entry", {{"path", "/"}, {"targetDir", at("box")}}),
            "Validation error: 不能移动磁盘根目录");
  // Neither file of the refused "a.md" move may have changed.
  EXPECT_EQ(read_text(dir_ / "a.md"), "mine");
  EXPECT_EQ(read_text(dir_ / "box/a.md"), "theirs");
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(FolderOperationsTest, MovesAFileToAnotherDisk) {
  // /dev/shm is a separate file system on Linux, so the rename there fails with EXDEV.
  struct stat here {
  }, there{};
  // Skips where there is no /dev/shm, or where the temporary folder lies on that same file system,
  // since the rename would then simply succeed.
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array, and
  // the path is built from it only afterwards.
  char pattern[] = "/dev/shm/quirlo-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path other(pattern);
  file("a.md", "body");
  folder("box");
  Json entry = ok("move_folder_entry", {{"path", at("a.md")}, {"targetDir", other.string()}});
  EXPECT_EQ(entry["path"], (other / "a.md").string());
  EXPECT_EQ(read_text(other / "a.md"), "body");
  EXPECT_FALSE(fs::exists(dir_ / "a.md"));
  // A file can cross over, as shown above, but a folder is refused and stays where it was.
  EXPECT_EQ(error("move_folder_entry", {{"path", at("box")}, {"targetDir", other.string()}}),
            "Validation error: 暂不支持跨磁盘移动文件夹");
  EXPECT_TRUE(fs::is_directory(dir_ / "box"));
  // This folder is not a TempDir, so nothing else here removes it.
  fs::remove_all(other);
}

TEST_F(FolderOperationsTest, TrashesTheEntryUnderItsCanonicalFolder) {
  folder("real");
  file("real/quote \"q\".md");
  fs::create_directory_symlink(dir_ / "real", dir_ / "via");
  // Spaces around the path and a way through the link "via" let the two checks below tell the
  // cleaned path from the one that was sent.
  std::string argument = " " + at("via/quote \"q\".md") + " ";
  EXPECT_EQ(ok("trash_folder_entry", {{"path", argument}}), Json(nullptr));
  // Links are resolved in the containing folder and the entry's name is joined on afterwards. The
  // desktop therefore gets the path under "real", without the outer spaces.
  EXPECT_EQ(opener.calls(),
            Strings{"trash " + (fs::canonical(dir_ / "real") / "quote \"q\".md").string()});
  // The re-index is asked for with the argument exactly as sent, spaces and link included.
  EXPECT_EQ(follow_ups(), Strings{"kb_reindex:" + argument});
}

TEST_F(FolderOperationsTest, TrashFailures) {
  EXPECT_EQ(error("trash_folder_entry", {{"path", at("gone.md")}}),
            "Not found: 条目不存在：" + at("gone.md"));
  file("a.md");
  // From here the desktop refuses, and its reason must end up in the command's error. Without a
  // successful trash there is no re-index.
  opener.fail_with("Unable to find or create trash directory");
  EXPECT_EQ(error("trash_folder_entry", {{"path", at("a.md")}}),
            "Validation error: 无法移到回收站：Unable to find or create trash directory");
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(FolderOperationsTest, OpensWithTheDefaultApplication) {
  file("a b.pdf");
  // Quotes around the path, as in a pasted one, are removed before the desktop sees it.
  EXPECT_EQ(ok("open_with_system_app", {{"path", "\"" + at("a b.pdf") + "\""}}), Json(nullptr));
  EXPECT_EQ(error("open_with_system_app", {{"path", at("gone.pdf")}}),
            "文件不存在：" + at("gone.pdf"));
  opener.fail_with("No application is registered as handling this file");
  EXPECT_EQ(error("open_with_system_app", {{"path", at("a b.pdf")}}),
            "无法打开：No application is registered as handling this file");
  // The missing file never reached the desktop. The second entry is the call that failed, as
  // failing calls are recorded too.
  EXPECT_EQ(opener.calls(), (Strings{"open " + at("a b.pdf"), "open " + at("a b.pdf")}));
}

TEST_F(FolderOperationsTest, ShowsInTheFileManager) {
  file("box/a.md");
  EXPECT_EQ(ok("open_path_in_explorer", {{"path", at("box/a.md")}}), Json(nullptr));
  // A missing entry is no error here: its containing folder is opened instead of the entry being
  // revealed.
  EXPECT_EQ(ok("open_path_in_explorer", {{"path", at("box/missing.md")}}), Json(nullptr));
  EXPECT_EQ(error("open_path_in_explorer", {{"path", "  "}}), "Validation error: Empty path");
  EXPECT_EQ(opener.calls(), (Strings{"reveal " + at("box/a.md"), "open " + at("box")}));
}

}  // namespace
}  // namespace quirlo::testing
