// Drives kits of the real library against the trace manager with hostile
// file module names, names and texts, while the manager is shut down and
// initialised again. Checks that nothing crashes, that no file appears outside
// the folder the manager was given, and that every trace lands in some file.
#include "HostileNames.h"
#include "TempFolder.h"

#include "pelmbaseutil/DebugMgrControl.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <norv/DebugKit.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace norv::fuzzing
{
namespace
{

namespace fs = std::filesystem;

constexpr std::size_t KitCount = 2;
constexpr std::size_t MaxNameLength = 12;
constexpr std::size_t MaxTextLength = 300;
// Fewer than a kit's 1000 held-back messages, so none may be dropped.
constexpr int MaxTraces = 400;

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "trace manager fuzzer: %s\n", what.c_str());
    std::abort();
}

std::string ReadAll(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Session
{
public:
    Session()
    {
        // Two levels between the root and the file-module folder, so that a
        // name climbing out of that folder still lands where the check sees.
        fs::create_directories(moduleFolder);
        options.destination = pelmbaseutil::TraceDestination::File;
        options.destinationFile = defaultFile.string();
        options.file.folder = moduleFolder.string();
        Initialise();
    }

    ~Session() { pelmbaseutil::ShutdownDebugMgr(); }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void MakeKits(FuzzedDataProvider &input)
    {
        for (std::unique_ptr<CDebugKit> &kit : kits)
        {
            const std::string module = input.ConsumeRandomLengthString(MaxNameLength);
            const std::string subModule = input.ConsumeRandomLengthString(MaxNameLength);
            const std::string fileModule = FileModule(input);
            kit = std::make_unique<CDebugKit>(module, subModule, fileModule);
        }
    }

    bool Step(FuzzedDataProvider &input)
    {
        if (tokens.size() >= static_cast<std::size_t>(MaxTraces))
        {
            return false;
        }
        switch (input.ConsumeIntegralInRange<int>(0, 7))
        {
        case 0:
            pelmbaseutil::ShutdownDebugMgr();
            break;
        case 1:
            Initialise();
            break;
        default:
            Send(input);
            break;
        }
        return true;
    }

    // Replays whatever is held, shuts the manager down, and checks the files.
    void Finish()
    {
        Initialise();
        for (std::unique_ptr<CDebugKit> &kit : kits)
        {
            kit->Info(NextToken() + "closing", std::string());
        }
        pelmbaseutil::ShutdownDebugMgr();
        std::string written;
        CheckTree(written);
        CheckNothingEscaped();
        for (const std::string &token : tokens)
        {
            if (written.find(token) == std::string::npos)
            {
                Fail("trace " + token + " written nowhere");
            }
        }
    }

private:
    void Initialise()
    {
        if (!pelmbaseutil::InitDebugMgr(options) && !PelmDebugMgr::Instance()->IsInit())
        {
            Fail("the manager would not initialise");
        }
    }

    std::string NextToken()
    {
        tokens.push_back("<" + std::to_string(tokens.size()) + ">");
        return tokens.back();
    }

    // A name from the hostile table, fuzzed bytes, or both.
    std::string FileModule(FuzzedDataProvider &input)
    {
        std::string name;
        if (input.ConsumeBool())
        {
            name = HostileNames[input.ConsumeIntegralInRange<std::size_t>(0, HostileNameCount - 1)];
        }
        name += input.ConsumeRandomLengthString(MaxNameLength);
        RememberOutsideCandidate(name);
        return name;
    }

    // Where a careless manager would have written this file module: when that
    // is outside the folder and nothing is there yet, nothing may be there
    // afterwards either.
    void RememberOutsideCandidate(const std::string &name)
    {
        if (name.find('\0') != std::string::npos)
        {
            return;
        }
        const fs::path candidate = (moduleFolder / (name + ".log")).lexically_normal();
        std::error_code error;
        if (candidate.parent_path() != moduleFolder && !fs::exists(candidate, error) && !error)
        {
            outsideCandidates.push_back(candidate);
        }
    }

    void Send(FuzzedDataProvider &input)
    {
        CDebugKit &kit = *kits[input.ConsumeIntegralInRange<std::size_t>(0, KitCount - 1)];
        const int entryPoint = input.ConsumeIntegralInRange<int>(0, 6);
        const char levelCode = input.ConsumeIntegral<char>();
        const int line = input.ConsumeIntegral<int>();
        const std::string fileModule = FileModule(input);
        const std::string fileName = input.ConsumeRandomLengthString(MaxNameLength);
        // The token leads the text, so a zero byte in the fuzzed part cannot
        // hide it.
        const std::string text = NextToken() + input.ConsumeRandomLengthString(MaxTextLength);
        switch (entryPoint)
        {
        case 0:
            kit.Error(text, fileModule);
            break;
        case 1:
            kit.Warn(text, fileModule);
            break;
        case 2:
            kit.Info(text, fileModule);
            break;
        case 3:
            kit.RunLog(text, levelCode, fileModule);
            break;
        case 4:
            kit.RunLog(levelCode, "%s", text.c_str());
            break;
        case 5:
            kit.RunLog(fileModule, levelCode, "%s", text.c_str());
            break;
        default:
            kit.WriteLog(DirLogDefault, text, levelCode, fileName, line, line, fileModule);
            break;
        }
    }

    // Only the default file, the folders on the way to the file-module
    // folder and plain ".log" files directly in it; gathers what they hold.
    void CheckTree(std::string &written) const
    {
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root.Path()))
        {
            const fs::path &path = entry.path();
            if (path == defaultFile)
            {
                written += ReadAll(path);
                continue;
            }
            if (entry.is_directory() &&
                (path == moduleFolder || path == moduleFolder.parent_path() ||
                 path == moduleFolder.parent_path().parent_path()))
            {
                continue;
            }
            if (path.parent_path() == moduleFolder && path.extension() == ".log" &&
                entry.is_regular_file() && !entry.is_symlink())
            {
                written += ReadAll(path);
                continue;
            }
            Fail("unexpected entry " + path.string());
        }
    }

    void CheckNothingEscaped() const
    {
        for (const fs::path &candidate : outsideCandidates)
        {
            std::error_code error;
            if (fs::exists(fs::symlink_status(candidate, error)))
            {
                Fail("written outside its folder: " + candidate.string());
            }
        }
    }

    const testing::TempFolder root;
    const fs::path defaultFile = root.Path() / "default.log";
    const fs::path moduleFolder = root.Path() / "up" / "up" / "modules";
    pelmbaseutil::DebugMgrOptions options;
    std::unique_ptr<CDebugKit> kits[KitCount];
    std::vector<std::string> tokens;
    std::vector<fs::path> outsideCandidates;
};

} // namespace
} // namespace norv::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    norv::fuzzing::Session session;
    session.MakeKits(input);
    while (input.remaining_bytes() > 0 && session.Step(input))
    {
    }
    session.Finish();
    return 0;
}
