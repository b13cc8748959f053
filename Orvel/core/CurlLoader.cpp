/*
 * Opens libcurl at run time and forwards calls to it, so the program can start on a system without
 * the library. The first call of any wrapper loads the library and fills one table of function
 * pointers; later calls reuse that table. If loading fails, wrappers return CURLE_FAILED_INIT or
 * null, or do nothing. The define stands before the include so that CurlLoader.h can see it.
 */
#define QIRO_CURL_LOADER_IMPLEMENTATION
#include "CurlLoader.h"

#include <dlfcn.h>

namespace QiroCurl {
namespace {

// decltype takes each type from curl's own declarations without evaluating the expression, so no
// link-time reference to libcurl arises. The leading :: picks curl's functions rather than names
// in this namespace. A new member also needs its resolve() line in load(), or its pointer stays
// null.
struct Api {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_perform) easy_perform;
    SetOpt easy_setopt;
    GetInfo easy_getinfo;
    decltype(&::curl_mime_init) mime_init;
    decltype(&::curl_mime_free) mime_free;
    decltype(&::curl_mime_addpart) mime_addpart;
    decltype(&::curl_mime_name) mime_name;
    decltype(&::curl_mime_data) mime_data;
    decltype(&::curl_mime_data_cb) mime_data_cb;
    decltype(&::curl_mime_filename) mime_filename;
    decltype(&::curl_mime_type) mime_type;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The slot's type is deduced from the member passed in. The cast checks nothing, so the name and
// the member must belong together.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of its functions is missing. The library
// stays loaded for the life of the process.
const Api* load() {
    // RTLD_NOW makes unresolved symbols fail here instead of at some later call; RTLD_LOCAL keeps
    // curl's symbols out of the lookup for libraries loaded afterwards.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return nullptr;
    }
    // Static because the returned pointer is used for the rest of the process.
    static Api api;
    // The chain stops at the first missing function and leaves the later slots null, which is why
    // an incomplete table is never handed out.
    const bool complete = resolve(library, "curl_global_init", api.global_init) &&
                          resolve(library, "curl_easy_init", api.easy_init) &&
                          resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                          resolve(library, "curl_easy_perform", api.easy_perform) &&
                          resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                          resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                          resolve(library, "curl_mime_init", api.mime_init) &&
                          resolve(library, "curl_mime_free", api.mime_free) &&
                          resolve(library, "curl_mime_addpart", api.mime_addpart) &&
                          resolve(library, "curl_mime_name", api.mime_name) &&
                          resolve(library, "curl_mime_data", api.mime_data) &&
                          resolve(library, "curl_mime_data_cb", api.mime_data_cb) &&
                          resolve(library, "curl_mime_filename", api.mime_filename) &&
                          resolve(library, "curl_mime_type", api.mime_type) &&
                          resolve(library, "curl_slist_append", api.slist_append) &&
                          resolve(library, "curl_slist_free_all", api.slist_free_all);
    return complete ? &api : nullptr;
}

const Api* api() {
    // Initialised once, even when several threads arrive together. A failure is remembered as
    // well: null stays null until the process ends, with no second attempt.
    static const Api* const loaded = load();
    return loaded;
}

}  // namespace

// Asking is enough to trigger the load.
bool available() {
    return api() != nullptr;
}

// The fallback is one of curl's own error codes, so a caller's usual check of the result also
// covers a missing library.
CURLcode global_init(long flags) {
    return api() ? api()->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* easy_init() {
    return api() ? api()->easy_init() : nullptr;
}

// Without the library easy_init returned null, so there is no handle to release.
void easy_cleanup(CURL* handle) {
    if (api()) {
        api()->easy_cleanup(handle);
    }
}

CURLcode easy_perform(CURL* handle) {
    return api() ? api()->easy_perform(handle) : CURLE_FAILED_INIT;
}

curl_mime* mime_init(CURL* handle) {
    return api() ? api()->mime_init(handle) : nullptr;
}

void mime_free(curl_mime* mime) {
    if (api()) {
        api()->mime_free(mime);
    }
}

curl_mimepart* mime_addpart(curl_mime* mime) {
    return api() ? api()->mime_addpart(mime) : nullptr;
}

CURLcode mime_name(curl_mimepart* part, const char* name) {
    return api() ? api()->mime_name(part, name) : CURLE_FAILED_INIT;
}

CURLcode mime_data(curl_mimepart* part, const char* data, size_t size) {
    return api() ? api()->mime_data(part, data, size) : CURLE_FAILED_INIT;
}

// When the library is unavailable, free is not called, so arg still belongs to the caller.
CURLcode mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read,
                      curl_seek_callback seek, curl_free_callback free, void* arg) {
    return api() ? api()->mime_data_cb(part, size, read, seek, free, arg) : CURLE_FAILED_INIT;
}

CURLcode mime_filename(curl_mimepart* part, const char* name) {
    return api() ? api()->mime_filename(part, name) : CURLE_FAILED_INIT;
}

CURLcode mime_type(curl_mimepart* part, const char* type) {
    return api() ? api()->mime_type(part, type) : CURLE_FAILED_INIT;
}

// Null means failure and leaves the earlier entries with the caller; keep the old pointer until
// the result is checked, or that list can no longer be freed.
curl_slist* slist_append(curl_slist* list, const char* text) {
    return api() ? api()->slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
    if (api()) {
        api()->slist_free_all(list);
    }
}

// curl_easy_setopt takes variable arguments, which a plain wrapper cannot pass on, so the pointer
// itself is handed out. It is null without the library; test it before calling.
SetOpt setOptFunction() {
    return api() ? api()->easy_setopt : nullptr;
}

// Handed out as a pointer for the same reason, with the same null case.
GetInfo getInfoFunction() {
    return api() ? api()->easy_getinfo : nullptr;
}

}  // namespace QiroCurl
