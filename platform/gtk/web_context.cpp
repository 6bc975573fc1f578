/*
 * Builds the application's WebKit web context: website data and caches in private per-identifier
 * folders, cookies in an SQLite file, and a custom URI scheme answered from an AssetProvider
 * through serve_asset. make_web_context registers serve with a heap AssetSource, which the context
 * owns and frees through the destroy callback. serve turns each request into a 200 response with a
 * content type and an optional Content-Security-Policy header, or into a not-found error.
 * make_web_settings returns the settings that views are created with.
 */
#include "platform/gtk/web_context.h"

#include <libsoup/soup.h>

#include <filesystem>

#include "platform/gtk/main_thread.h"
#include "platform/os/private_folder.h"

namespace platform::gtk {

namespace {

// Everything serve needs for a request; it lives as long as the context's registration of the
// scheme.
struct AssetSource {
  std::shared_ptr<const AssetProvider> assets;
  std::string policy;
  Motion motion;
};

// The path of "ombelune://localhost/a/b?q#f" as sent: "/a/b" (serve_asset decodes it).
std::string request_path(std::string_view uri) {
  auto start = uri.find("://");
  if (start == std::string_view::npos) return "/";
  uri.remove_prefix(start + 3);
  auto slash = uri.find('/');
  if (slash == std::string_view::npos) return "/";
  uri.remove_prefix(slash);
  auto end = uri.find_first_of("?#");
  return std::string(uri.substr(0, end));
}

// Only the exact host counts: the prefix must end the URI or be followed by '/', so a longer host
// name or a ":port" after it is refused.
bool from_asset_host(std::string_view uri) {
  std::string prefix = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
  if (uri.substr(0, prefix.size()) != prefix) return false;
  return uri.size() == prefix.size() || uri[prefix.size()] == '/';
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  guarded("asset request", [&] {
    auto* source = static_cast<AssetSource*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<AssetResponse> answer;
    if (uri && source->assets && from_asset_host(uri))
      answer = serve_asset(*source->assets, request_path(uri), source->policy, source->motion);
    // A null URI, no provider, another host or a path serve_asset does not answer all end in the
    // same not-found error.
    if (!answer) {
      GError* error =
          g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    gsize size = answer->body.size();
    // g_bytes_new copies the body, so the stream no longer depends on `answer`; each local
    // reference is dropped once the next object holds its own.
    GBytes* bytes = g_bytes_new(answer->body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    if (answer->content_security_policy) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  answer->content_security_policy->c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  });
}

}  // namespace

WebKitWebContext* make_web_context(const std::string& identifier,
                                   std::shared_ptr<const AssetProvider> assets,
                                   std::string content_security_policy, Motion motion) {
  namespace fs = std::filesystem;
  fs::path data = fs::path(g_get_user_data_dir()) / identifier;
  fs::path cache = fs::path(g_get_user_cache_dir()) / identifier;
  // Cookies and caches are the user's alone: made here, as the engine would make them 0755.
  // A folder that cannot be made here is left to the engine to try.
  make_private_folder(data);
  make_private_folder(cache);
  // The context keeps its own reference to the manager, so the local one is released after the
  // cookie file is set.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), (data / "cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);

  // Never freed here: the destroy callback below deletes it when the context drops the scheme
  // handler.
  auto* source = new AssetSource{std::move(assets), std::move(content_security_policy), motion};
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, source,
                                         [](gpointer p) { delete static_cast<AssetSource*>(p); });
  return context;
}

WebKitSettings* make_web_settings() {
  // No page cache: a page it keeps comes back on a history navigation without any request,
  // so the navigation checks would never see it; without it, going back is a load like any.
  return webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, "enable-page-cache", FALSE, nullptr);
}

}  // namespace platform::gtk
