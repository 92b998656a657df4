// The check of a server's certificate against our own root set only: a chain
// engine whose exclusive roots are the given PEM authorities, then the SSL
// policy with the host name. The system's store is never trusted.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace eg::win32 {

class ServerTrust {
 public:
  // Throws when no authority in `pem` can be read or the engine cannot be made.
  explicit ServerTrust(std::string_view pem);
  ~ServerTrust();
  ServerTrust(const ServerTrust&) = delete;
  ServerTrust& operator=(const ServerTrust&) = delete;

  // Success when `certificate` (with the intermediates its store holds) chains
  // to one of our roots and names `host`; else the reason in words.
  Status check(PCCERT_CONTEXT certificate, const std::wstring& host) const;

 private:
  // Success when the chain is complete and its last certificate is one of ours.
  Status check_anchor(PCCERT_CHAIN_CONTEXT chain) const;

  HCERTSTORE roots_ = nullptr;
  HCERTCHAINENGINE engine_ = nullptr;
};

}  // namespace eg::win32
