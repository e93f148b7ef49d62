#pragma once

// What the launcher asks of the publisher's services. The addresses themselves come from
// the base configuration (with built-in defaults in core::ServiceDefaults); the names
// here are the documents and paths below those addresses.
//
//   gate servers     GET  get/urls?key=..&udid=..[&is_qa=true]     -> 200, JSON
//                    GET  pre_download?channel=JAPAN&udid=..       -> 200, JSON
//   content servers  GET  launcher_version_map.txt, version_map.txt -> 200, JSON
//                    GET  <file path> with Range                    -> 206 (or 200 from 0)
//                    GET  patchs/<version>/patch_list.txt           -> 200, JSON
//                    GET  patchs/<version>/KORV.exe.patch, Range 0-0 -> 206/200, or 404
//   report endpoint  POST one compact JSON record                   -> ignored
//   attribution      GET  /v1/adjust?<query>                         -> ignored
//   IP echo          GET  /                                          -> 200, plain text
//
// Every request is made three times per server, servers in list order, without delay;
// reports are sent once.

namespace vlm::download::remote {

inline constexpr const char* kGateUrlsPath = "get/urls";
inline constexpr const char* kPreDownloadPath = "pre_download";
inline constexpr const char* kChannel = "JAPAN";
inline constexpr const char* kLauncherVersionMap = "launcher_version_map.txt";
inline constexpr const char* kGameVersionMap = "version_map.txt";
inline constexpr const char* kPatchFolder = "patchs";
inline constexpr const char* kPatchList = "patch_list.txt";
inline constexpr const char* kAttributionPath = "/v1/adjust";

}  // namespace vlm::download::remote
