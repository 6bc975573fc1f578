// The navigation handler of a window, applied to its main frame before any request leaves.
//
// What must hold: a main-frame navigation that the handler does not allow sends nothing to the
// network (no request line, no body, no cookie back), whatever started it (a link, a form, a
// script, a refresh, a frame targeting the top, each hop of a redirect); the handler runs once
// per main-frame navigation, before anything of the new page shows, also for addresses that
// never answer; frames inside a page load whatever their page asks for and never reach it.
//
// Why the decision is taken in the web process. In the program's process the engine offers
// `decide-policy`, which comes before the request but does not say which frame navigates (an
// iframe's load looks exactly like a script navigation of the main frame), and then
// `resource-load-started`, `load-changed` and the response decision, which come after the
// request has been sent. Only a module loaded into the web process sees both the frame and
// the request before it leaves: `WebKitWebPage::send-request`, where a request can be
// cancelled. The handler, though, lives here (it opens the system browser, starts the safe
// close), so the module asks the program and waits for the answer:
//
// 1. At start the program opens a channel: a UNIX socket in a folder of its own (mode 0700)
//    and a random secret, both handed to the module through the web context's initialization
//    data (navigation_channel.cpp). The module (web_process/navigation_module.cpp) connects
//    when its web process starts and greets with the secret; the program accepts only peers
//    of its own user that know it. Nothing of this is visible to page scripts: no script
//    message handler, nothing added to any page's script world.
// 2. At `send-request` the module picks the main frame's main resource (below). For it, it
//    sends the page's identifier and the URI and blocks until the answer comes (the web
//    process waits; nothing of WebCore runs meanwhile). The program answers from a source on
//    its main loop: it finds the window whose view has that page identifier and calls its
//    handler, exactly once per request (each redirect hop is a request of its own).
// 3. Allowed: the request goes on unchanged (a POST keeps its body). Blocked: the module calls
//    `window.stop()` in a script world of its own (the page cannot replace it there) and
//    cancels the request: nothing is sent and the current page stays as it was, same document,
//    same history length; the view reports the load as cancelled, without an error page.
// 4. Fail closed: no channel, no answer within kNavigationAnswerTimeout, or an unknown page:
//    blocked. A program that does not find the module says so on stderr and, until a web
//    process greets it, refuses at `decide-policy` every navigation (of any frame, it cannot
//    tell) to an address that is not the application's own: the asset scheme, in-memory
//    documents, 127.0.0.1 and localhost (not [::1], which the handler would refuse too). The
//    handler is not asked then.
//
// Why a socket rather than the engine's own messages: the reply to
// webkit_web_page_send_message_to_view arrives through the web process's main loop, so
// waiting for it means spinning a nested loop inside `send-request`, where page timers,
// events and other loads then run in the middle of WebCore's request (measured: 35 to 500
// script timers ran inside such waits, median round trip 2.6 ms; the socket question took a
// median 0.8 ms with none).
//
// Engine behaviours this relies on (WebKitGTK 2.50), each checked by a test that fails when it
// changes (tests/webkit/blocked_navigation_test.cpp unless said otherwise):
// - `send-request` is emitted in the web process before the main resource's request is sent,
//   for each redirect hop (with the redirected response), and also for addresses that never
//   answer (a ".invalid" host, mailto:). Returning TRUE sends nothing, body included, so no
//   cookie comes back.
// - Requests to https and loopback addresses carry `Sec-Fetch-Dest`, "document" only for a
//   top-level navigation, "iframe" or another value for frames and sub-resources; pages cannot
//   set it. (FramesLoadInsideThePage.)
// - A redirect hop (a server's, or a service worker's `Response.redirect`) comes with the
//   redirected response, whose URI is that of the request that redirected. The module keeps,
//   per page, the addresses of the main-frame requests it let out and of the other requests it
//   saw: a hop of the former is asked about, of the latter is not, of neither (no record) is
//   asked about too; an address in both is the main frame's. The page's URI takes no part
//   there: history.pushState/replaceState change it at any time, also while a redirect is
//   pending. (RacedRedirectsSendNothing.)
// - The main-frame record forgets nothing however many requests the page makes: the page
//   could otherwise push its pending load out of it (history writes to addresses it then
//   fetches, fetch redirects that get asked about and allowed), fetch that address itself and
//   have the load's hop taken for the fetch's. It is emptied only when a new document's window
//   object appears in the main frame, in a script world of the module's own (given a window
//   object in the main frame when the page is created, since the engine tells a world only of
//   frames where it has one). The main frame has one load at a time and the engine makes a new
//   window object there only when a load commits, or when a javascript: URL writes a document,
//   which ends the pending load first; history writes, document.open() and XSLT make none, and
//   a frame's documents are not the main frame's. Between two documents it keeps at most 64;
//   once full, the other requests are not trusted either: every hop it does not know as the
//   main frame's is asked about until the next document. (PagesCannotHideTheirPendingNavigation,
//   JavascriptUrlDocumentEndsThePendingLoad, EachDocumentStartsANewRecord.)
// - For a first request without fetch metadata (plain http to a host that is not loopback,
//   other schemes), webkit_web_page_get_uri() is the URI being loaded for the main frame, and
//   still the current page's for a frame or a sub-resource; a page rewriting its history while
//   it navigates does not change that. (Cases "plain http host that is not loopback", "mailto",
//   each also with the history rewritten.)
// - `window.stop()` in the main frame before the cancel keeps the current document and the
//   history; the cancel alone would commit an empty page.
// - The module is loaded from the folder given to webkit_web_context_set_web_extensions_
//   directory() in every web process, with the initialization data, before its first page.
// - A web process greets before it asks the program's decide-policy about its first
//   navigation, so the checks are known to run by then (navigation_channel_test.cpp).
//
// What the page controls only ever adds questions: making a fetch's address equal to its own
// (history writes) has the fetch taken for the main frame's, asked about and recorded as such;
// filling either record has hops asked about. None of it can turn a main-frame request or hop
// into one that is let out unasked.
//
// Known limits: over plain http to a host that is not loopback, and for schemes other than
// http(s), requests carry no fetch metadata; a frame or a fetch there of exactly the address
// of the navigation the handler has just refused is then taken for the main frame's, so the
// handler hears of it again and that request is blocked too. A redirect hop of a request the
// module has no record of (it keeps the last 256 other requests of a page, and, once 64
// main-frame requests were let out since the last document, trusts none of them) is asked
// about as if it were the main frame's: a refused one is blocked and stops the page's loading.
// A link to 0.0.0.0 is refused by the engine itself before `decide-policy` and `send-request`,
// so the handler never hears of it (ZeroAddressIsRefusedByTheEngine).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "platform/app.h"

namespace platform::gtk {

class NavigationGuard {
 public:
  // Takes the main-frame navigations of `view` (a null handler allows every one of them).
  NavigationGuard(WebKitWebView* view, NavigationHandler handler);
  ~NavigationGuard();
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

  // The answer to the module's question about a main-frame request of the page `page_id`:
  // the handler of the view showing that page decides; no such view, no request.
  static bool decide_for_page(std::uint64_t page_id, const std::string& uri);

 private:
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                            gpointer self);

  WebKitWebView* view_;
  NavigationHandler handler_;
};

}  // namespace platform::gtk
