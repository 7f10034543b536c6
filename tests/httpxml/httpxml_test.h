#pragma once
// Cadwick.dll as its users take it: loaded by name and bound through GetHTTPXML; and the outside
// views of python's parsers (xml_oracle.py) to compare its trees and bodies with.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <cadwick.h>

#include "machine.h"

namespace httpxml_test {

class CadwickTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    HMODULE module_ = nullptr;
    HttpXmlFunctionTable x_{};
};

// Cadwick.dll and Hollant.dll copied into a folder of their own on drive C, where the module's
// log file goes; Load() loads that copy by its path and binds it.
class CopiedCadwickTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void Load();
    std::filesystem::path LogFile() const { return dir_ / "Cadwick.log"; }
    std::string Log() const;

    std::filesystem::path dir_;
    HMODULE module_ = nullptr;
    HttpXmlFunctionTable x_{};
};

// A session object for 127.0.0.1 and a command over a tag table, made for each test.
class NetTest : public CadwickTest {
protected:
    explicit NetTest(const LPCSTR* table) : table_(table) {}
    void SetUp() override;
    void TearDown() override;

    HKSVNET net_ = nullptr;
    HKSVCMD cmd_ = nullptr;

private:
    const LPCSTR* table_;
};

// The tree of a command in the oracle's dump form: one line per element in document order.
// With collapse, blank runs in texts become one blank and leading and trailing blanks go, as the
// oracle reads texts.
std::string DumpTree(const HttpXmlFunctionTable& x, HKSVCMD cmd, bool collapse = false);
// Raw attribute text as sorted k=v pairs joined by blanks.
std::string SortedAttributes(const std::string& raw);

std::string ReadHostFile(const std::filesystem::path& p);
void WriteHostFile(const std::filesystem::path& p, const std::string& bytes);

// Runs xml_oracle.py with the arguments; its exit code.
int RunOracle(const std::string& args);

// The whole body of a built command, read in chunks of `chunk` bytes.
std::string ReadWholeBody(const HttpXmlFunctionTable& x, HKSVCMD cmd, DWORD chunk = 7);

// Text in the ANSI code page from UTF-8 (test sources are UTF-8).
std::string Ansi(const std::string& utf8);

}  // namespace httpxml_test
