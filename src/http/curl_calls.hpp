#pragma once

#include <curl/curl.h>

#include <concepts>
#include <cstddef>
#include <type_traits>

#include "http/curl_api.hpp"

// curl_easy_setopt and curl_easy_getinfo are variadic: libcurl reads each value as the one C type
// that the option's number stands for (curl.h: CURLOPTTYPE_*, CURLINFO_*), and a value of any
// other type (an int where a long is read, say) is undefined behaviour that compiles silently.
// Every call goes through the typed functions below instead, whose constraints make such a call
// fail to compile.
namespace ostrel::http {

/// The callback type of each function option the client sets; void for any other option, which
/// then cannot be set at all.
template <CURLoption option>
constexpr auto callback_type() {
  // libcurl declares the read callback with the write callback's signature; each option still
  // names its own type.
  // NOLINTNEXTLINE(bugprone-branch-clone)
  if constexpr (option == CURLOPT_HEADERFUNCTION || option == CURLOPT_WRITEFUNCTION) {
    return std::type_identity<curl_write_callback>();
  } else if constexpr (option == CURLOPT_READFUNCTION) {
    return std::type_identity<curl_read_callback>();
  } else if constexpr (option == CURLOPT_SEEKFUNCTION) {
    return std::type_identity<curl_seek_callback>();
  } else if constexpr (option == CURLOPT_XFERINFOFUNCTION) {
    return std::type_identity<curl_xferinfo_callback>();
  } else {
    return std::type_identity<void>();
  }
}
template <CURLoption option>
using CallbackOf = typename decltype(callback_type<option>())::type;

namespace detail {

constexpr bool in_range(long number, long from, long to) { return number >= from && number < to; }

// A pointer to data (const or not, void included), or a null pointer constant; not a function.
template <class T>
consteval bool is_data_pointer() {
  if constexpr (std::is_pointer_v<T>) return !std::is_function_v<std::remove_pointer_t<T>>;
  return std::same_as<T, std::nullptr_t>;
}

template <class T, CURLoption option>
concept CallbackFor =
    !std::is_void_v<CallbackOf<option>> && std::convertible_to<T, CallbackOf<option>>;

template <class T, CURLoption option>
consteval bool is_option_value() {
  if (in_range(option, CURLOPTTYPE_LONG, CURLOPTTYPE_OBJECTPOINT)) return std::same_as<T, long>;
  if (in_range(option, CURLOPTTYPE_OBJECTPOINT, CURLOPTTYPE_FUNCTIONPOINT)) {
    return is_data_pointer<T>();
  }
  if (in_range(option, CURLOPTTYPE_FUNCTIONPOINT, CURLOPTTYPE_OFF_T)) {
    return CallbackFor<T, option>;
  }
  if (in_range(option, CURLOPTTYPE_OFF_T, CURLOPTTYPE_BLOB)) return std::same_as<T, curl_off_t>;
  if (in_range(option, CURLOPTTYPE_BLOB, CURLOPTTYPE_BLOB + 10000)) {
    return std::same_as<T, curl_blob*>;
  }
  return false;
}

template <class T, CURLINFO info>
consteval bool is_info_target() {
  const int type = info & CURLINFO_TYPEMASK;
  if (type == CURLINFO_LONG) return std::same_as<T, long>;
  if (type == CURLINFO_OFF_T) return std::same_as<T, curl_off_t>;
  if (type == CURLINFO_DOUBLE) return std::same_as<T, double>;
  if (type == CURLINFO_STRING) return std::same_as<T, char*>;
  return false;
}

}  // namespace detail

/// `T` is the type libcurl reads for `option`: long, curl_off_t, a data pointer (strings, the
/// callbacks' data, lists), a function of the option's callback type, or a curl_blob pointer.
template <class T, CURLoption option>
concept OptionValue = detail::is_option_value<T, option>();

/// `T` is the type libcurl stores for `info` through the pointer it is given.
template <class T, CURLINFO info>
concept InfoTarget = detail::is_info_target<T, info>();

/// curl_easy_setopt with a value of the option's own type.
template <CURLoption option, OptionValue<option> T>
CURLcode set_option(const CurlApi& curl, CURL* handle, T value) {
  if constexpr (!std::is_void_v<CallbackOf<option>>) {
    // A noexcept callback is passed as the plain function pointer type libcurl reads.
    return curl.easy_setopt(handle, option, static_cast<CallbackOf<option>>(value));
  } else {
    return curl.easy_setopt(handle, option, value);
  }
}

/// curl_easy_getinfo into a variable of the item's own type.
template <CURLINFO info, InfoTarget<info> T>
CURLcode get_info(const CurlApi& curl, CURL* handle, T* out) {
  return curl.easy_getinfo(handle, info, out);
}

}  // namespace ostrel::http
