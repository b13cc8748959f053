#pragma once
// libcurl, loaded when the first request needs it rather than when the
// program starts: the library and the thirty libraries it brings along (TLS,
// Kerberos, LDAP, ...) cost the start-up more than everything else the login
// window waits for. Include this instead of <curl/curl.h>: the curl functions
// the client calls then go through the loaded library. Without the library
// curl_easy_init gives null and curl_global_init CURLE_FAILED_INIT.
#include <curl/curl.h>

namespace QiroCurl {

// Loads the library once; false when it cannot be loaded.
bool available();

CURLcode global_init(long flags);
CURL* easy_init();
void easy_cleanup(CURL* handle);
CURLcode easy_perform(CURL* handle);
curl_mime* mime_init(CURL* handle);
void mime_free(curl_mime* mime);
curl_mimepart* mime_addpart(curl_mime* mime);
CURLcode mime_name(curl_mimepart* part, const char* name);
CURLcode mime_data(curl_mimepart* part, const char* data, size_t size);
CURLcode mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read,
                      curl_seek_callback seek, curl_free_callback free, void* arg);
CURLcode mime_filename(curl_mimepart* part, const char* name);
CURLcode mime_type(curl_mimepart* part, const char* type);
curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);

// The variadic pair: the value is passed on as the library's own variadic
// call would receive it.
using SetOpt = CURLcode (*)(CURL*, CURLoption, ...);
using GetInfo = CURLcode (*)(CURL*, CURLINFO, ...);
SetOpt setOptFunction();
GetInfo getInfoFunction();

template <typename Value>
CURLcode easy_setopt(CURL* handle, CURLoption option, Value value) {
    const SetOpt call = setOptFunction();
    return call ? call(handle, option, value) : CURLE_FAILED_INIT;
}

template <typename Value>
CURLcode easy_getinfo(CURL* handle, CURLINFO info, Value value) {
    const GetInfo call = getInfoFunction();
    return call ? call(handle, info, value) : CURLE_FAILED_INIT;
}

}  // namespace QiroCurl

#ifndef QIRO_CURL_LOADER_IMPLEMENTATION
#undef curl_easy_setopt
#undef curl_easy_getinfo
#define curl_global_init QiroCurl::global_init
#define curl_easy_init QiroCurl::easy_init
#define curl_easy_cleanup QiroCurl::easy_cleanup
#define curl_easy_perform QiroCurl::easy_perform
#define curl_easy_setopt QiroCurl::easy_setopt
#define curl_easy_getinfo QiroCurl::easy_getinfo
#define curl_mime_init QiroCurl::mime_init
#define curl_mime_free QiroCurl::mime_free
#define curl_mime_addpart QiroCurl::mime_addpart
#define curl_mime_name QiroCurl::mime_name
#define curl_mime_data QiroCurl::mime_data
#define curl_mime_data_cb QiroCurl::mime_data_cb
#define curl_mime_filename QiroCurl::mime_filename
#define curl_mime_type QiroCurl::mime_type
#define curl_slist_append QiroCurl::slist_append
#define curl_slist_free_all QiroCurl::slist_free_all
#endif
