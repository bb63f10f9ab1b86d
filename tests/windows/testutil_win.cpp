#include "testutil_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "zarvoimage.h"
#include "zarvowin_win.h"

std::string test::quoted(const std::string& program) { return ZarvoData().quote(program); }

std::string test::native(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

namespace {

std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
    const ZarvoData quoting;
    std::string line = quoting.quote(program);
    for (const std::string& arg : args) line += " " + quoting.quote(arg);
    return line;
}

// Sets variables for the programs started meanwhile, and puts the old values back.
class ScopedVariables {
public:
    // Saves each old value before overwriting it. The change is process-wide, so other threads see
    // it too.
    explicit ScopedVariables(const test::Variables& env) {
        for (const auto& [name, value] : env) {
            const std::wstring wide = ZarvoWin::widen(name);
            wchar_t old[32768];
            const DWORD length = GetEnvironmentVariableW(wide.c_str(), old, 32768);
            m_old.push_back({wide, length > 0, std::wstring(old, length)});
            SetEnvironmentVariableW(wide.c_str(), ZarvoWin::widen(value).c_str());
        }
    }
    ~ScopedVariables() {
        // Undoes in reverse, so if a name was set twice, the value saved first is the one that
        // remains.
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it)
            SetEnvironmentVariableW(it->name.c_str(), it->set ? it->value.c_str() : nullptr);
    }

private:
    struct Old {
        std::wstring name;
        bool set;
        std::wstring value;
    };
    std::vector<Old> m_old;
};

// The TRUE in the security attributes lets a child inherit the handle. Failure gives
// INVALID_HANDLE_VALUE, not null.
HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns an all-zero structure when the program can't be started. Otherwise the caller owns
// hProcess and must close it; hThread is already closed.
PROCESS_INFORMATION start(const std::string& program, const std::string& commandLine,
                          const test::Variables& env, HANDLE out, HANDLE err, HANDLE in,
                          DWORD flags = 0) {
    // Must outlive the CreateProcessW call: a null environment block there makes the child copy
    // this process's variables as they are at that moment.
    const ScopedVariables variables(env);
    // A local copy, since CreateProcessW may write into the command line buffer.
    std::wstring line = ZarvoWin::widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(ZarvoWin::widen(program).c_str(), &line[0], nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup, &process)) {
        return PROCESS_INFORMATION{};
    }
    CloseHandle(process.hThread);
    return process;
}

}  // namespace

namespace test {

Result run(const std::string& program, const std::vector<std::string>& args, const Variables& env,
           DWORD timeout) {
    return runLine(program, commandLine(program, args), env, timeout);
}

Result runLine(const std::string& program, const std::string& line, const Variables& env,
               DWORD timeout) {
    // Declared first so that it is destroyed last, after the output has been read.
    const TempDir io("zarvo-io");
    const HANDLE out = inheritable(ZarvoWin::widen(io / "out"), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable(ZarvoWin::widen(io / "err"), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const PROCESS_INFORMATION process = start(program, line, env, out, err, in);
    // The child has its own copies. Ours must go before the directory does, as they were opened
    // without delete sharing.
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    Result result;
    if (process.hProcess) {
        result.started = true;
        if (WaitForSingleObject(process.hProcess, timeout) != WAIT_OBJECT_0) {
            ADD_FAILURE() << program << " did not end in time";
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess only requests the end; the exit code is final after this wait.
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &result.code);
        CloseHandle(process.hProcess);
    }
    result.out = readFile(io / "out");
    result.err = readFile(io / "err");
    return result;
}

Child::Child(const std::string& program, const std::vector<std::string>& args, const Variables& env,
             DWORD flags) {
    m_process = start(program, commandLine(program, args), env, GetStdHandle(STD_OUTPUT_HANDLE),
                      GetStdHandle(STD_ERROR_HANDLE), GetStdHandle(STD_INPUT_HANDLE), flags)
                    .hProcess;
    EXPECT_NE(m_process, nullptr) << "cannot start " << program;
}

Child::~Child() {
    if (!m_process) return;
    // A zero timeout only asks whether the process is still running.
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) TerminateProcess(m_process, 1);
    CloseHandle(m_process);
}

std::string built(const std::string& name) { return ownDirectory() + "/" + name; }

// ASSERT_EQ leaves only this function, so a caller continues after a failure here.
void makeLauncher(const std::string& path, const ZarvoData& data) {
    ZarvoImage image;
    ASSERT_EQ(image.load(built("zarvo.exe")), "");
    ASSERT_EQ(image.setText(data.toJson()), "");
    ASSERT_EQ(image.save(path, true), "");
}

// A file that can't be opened reads as empty. Binary mode keeps "\r\n" as it is.
std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(ZarvoWin::widen(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(ZarvoWin::widen(path)), std::ios::binary) << bytes;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(ZarvoWin::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Polls for about 20 seconds (400 times 50 ms). An empty file doesn't count, since it exists
// before its writer has filled it.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        if (exists(path) && !readFile(path).empty()) return true;
        Sleep(50);
    }
    return false;
}

nlohmann::json probeReport(const std::string& path) {
    const std::string text = readFile(path);
    if (text.empty()) return nlohmann::json();
    // Without exceptions, malformed text gives a discarded value, distinct from the null for an
    // empty or missing file.
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace test
