#pragma once

// Results of the download engine, routed to the state that asked for them. A request
// carries its state's type as id; a result for a type that is no longer current is
// dropped.

#include <cstddef>
#include <string>

namespace vlm::pipeline {

void RouteMemoryDone(int id, int code, const std::string& url, const char* data, size_t size,
                     const std::string& message);
void RouteProbeDone(int id, int code, const std::string& url, bool found,
                    const std::string& message);
void RouteFileDone(int id, int code, const std::string& path, const std::string& message);
// Speed samples count only while files of the current pass are being fetched.
void RouteSpeed(int id, double bytesPerSecond);

// The same for the pre-download state, which runs beside the current state: delivered
// whenever it exists, ids are not compared.
void PreDownloadMemoryDone(int id, int code, const std::string& url, const char* data,
                           size_t size, const std::string& message);
void PreDownloadProbeDone(int id, int code, const std::string& url, bool found,
                          const std::string& message);
void PreDownloadFileDone(int id, int code, const std::string& path, const std::string& message);
void PreDownloadSpeed(int id, double bytesPerSecond);

}  // namespace vlm::pipeline
