// The page's entry. The interface's code is its own chunk, fetched from the first bytes of the
// page on: while it downloads, the language starts (its first read of local storage makes the
// browser load the origin's whole storage, megabytes in the browser runtime) and, outside the
// desktop, the browser store's chunk is fetched too.
import "./app/styles/tokens.css";
import "./app/styles/base.css";
import "./app/styles/layout.css";
import "./app/app-root.css";
import "./app/sidebar/sidebar.css";
import "./app/topbar/topbar.css";
// The panels' sheets, in the start bundle as before and in their old order.
import "./app/palette/command-palette.css";
import "./app/tabs/tab-bar.css";
import "./app/split/split-pane.css";
import "./app/status/status-bar.css";
import "./app/icon-picker/icon-picker.css";
import "./settings/settings-dialog.css";
import "./app/history/history-panel.css";
import "./app/update-notice.css";
import "./app/encryption/encryption.css";
import "./app/app-lock/app-lock.css";
import { PLATFORM, apply_runtime_body_classes } from "./app/platform";
import { is_desktop_shell, shell_window } from "./lib/bridge";
import { init_ui_language } from "./lib/i18n";
import { hold_keys } from "./lib/shortcuts/held-keys";

// A shortcut pressed while the main window still loads is answered once the window opens; what
// is typed in the quick window while it loads waits in the shell until its field has the focus.
if (new URLSearchParams(window.location.search).get("quick") !== "1") hold_keys();
else shell_window()?.keysLater();

apply_runtime_body_classes(document.body, PLATFORM);
const interface_code = import("./mount");
if (!is_desktop_shell()) void import("./lib/browser/router");

// The interface mounts in any case: a language that fails to start leaves it in Chinese.
void init_ui_language()
  .catch(() => undefined)
  .then(() => interface_code)
  .then(({ mount }) => mount());
