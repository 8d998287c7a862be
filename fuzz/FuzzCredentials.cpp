// A credentials file as any bytes: reading it never crashes, a refused file
// is named in its message, and the rows of an accepted file, written back as
// CSV, read to the same rows.
#include "CsvReader.h"
#include "Secrets.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CredentialRow> rows;
    std::string error;
    if (ReadCredentialsText(text, "credentials", rows, error) != 0) {
        Require(error.starts_with("credentials"));
        return 0;
    }
    std::string written = "cpuId,user,password\n";
    for (const CredentialRow& row : rows)
        written += CsvField(row.cpuId.given) + "," + CsvField(row.credentials.user) + "," +
                   CsvField(row.credentials.password) + "\n";
    std::vector<CredentialRow> again;
    Require(ReadCredentialsText(written, "again", again, error) == 0);
    Require(again.size() == rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        Require(again[i].cpuId.bytes == rows[i].cpuId.bytes);
        Require(again[i].credentials.user == rows[i].credentials.user);
        Require(again[i].credentials.password == rows[i].credentials.password);
    }
    return 0;
}
