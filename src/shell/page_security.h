// What every HTML answer of either transport carries: the content-security policy with a fresh
// nonce, and the shell global's bootstrap script placed before the interface's own script.
#pragma once

#include <string>

namespace quirlo {

std::string new_page_nonce();
std::string content_security_policy(const std::string& nonce);
// The page with `nonce` on each of its own inline scripts (written `<script>`, without attributes).
std::string with_page_nonce(std::string html, const std::string& nonce);
// Inserts <script nonce=…>script</script> before the page's first script or style sheet (else at
// the end of <head>, else at the start of the page).
std::string inject_bootstrap(const std::string& html, const std::string& script,
                             const std::string& nonce);
// The loopback transport's shell global: commands over POST /ipc, events over /events; a command
// answering a path in `downloads` has its file downloaded.
std::string loopback_bootstrap(const std::string& key, const std::string& downloads);

}  // namespace quirlo
