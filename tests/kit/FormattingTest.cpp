// The text that reaches the manager: printf-style formatting with its
// 1023-character bound, and string-form messages, delivered at once or held
// back and replayed.
#include "KitTest.h"

#include <gmock/gmock.h>

#include <cwchar>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace norv::testing
{
namespace
{

using namespace std::string_literals;

enum class Path
{
    Direct,
    Replayed
};

const char *PathName(Path path)
{
    return path == Path::Direct ? "Direct" : "Replayed";
}

void PrintTo(Path path, std::ostream *out)
{
    *out << PathName(path);
}

const std::string FileModule = "File";

// The printf-style forms; the one with a file module names FileModule.
enum class PrintfForm
{
    WithoutFileModule,
    WithFileModule
};

const char *PrintfFormName(PrintfForm form)
{
    return form == PrintfForm::WithoutFileModule ? "WithoutFileModule" : "WithFileModule";
}

void PrintTo(PrintfForm form, std::ostream *out)
{
    *out << PrintfFormName(form);
}

// Every row passes at least one argument, so the non-literal format draws no
// warning.
template <typename... Arguments>
void Format(CDebugKit &kit, PrintfForm form, const char *format, Arguments... arguments)
{
    if (form == PrintfForm::WithFileModule)
    {
        kit.RunLog(FileModule, 3, format, arguments...);
    }
    else
    {
        kit.RunLog(3, format, arguments...);
    }
}

// What the manager received for the one message that send gives a kit
// without a default file module, sent on path.
template <typename Send>
ManagerCall DeliveryOf(Path path, Send send)
{
    RecordingDebugMgr &manager = RecordingDebugMgr::Get();
    manager.SetInit(path == Path::Direct);
    manager.SetKnown(SubModuleKey, true);
    CDebugKit kit(ModuleName, SubModuleName, "");
    manager.ClearCalls();
    send(kit);
    if (path == Path::Replayed)
    {
        EXPECT_THAT(manager.Deliveries(), ::testing::IsEmpty());
        manager.SetInit(true);
        kit.RunLog("current", 3, ""s);
    }
    // Replayed, the message comes between the kit's "has not inited" message
    // and the replaying "current".
    const std::size_t expected = path == Path::Direct ? 1U : 3U;
    const std::vector<ManagerCall> deliveries = manager.Deliveries();
    EXPECT_EQ(deliveries.size(), expected);
    return deliveries.size() == expected ? deliveries[expected / 2] : ManagerCall(Call::Instance);
}

struct FormatCase
{
    const char *name;
    void (*send)(CDebugKit &kit, PrintfForm form);
    std::string text;
};

const FormatCase FormatCases[] = {
    {"Exactly1023Whole",
     [](CDebugKit &kit, PrintfForm form)
     { Format(kit, form, "%s", std::string(1023, 'a').c_str()); },
     std::string(1023, 'a')},
    {"1024CutTo1023",
     [](CDebugKit &kit, PrintfForm form)
     { Format(kit, form, "%s", (std::string(1023, 'a') + "b").c_str()); },
     std::string(1023, 'a')},
    {"FarLongerCutTo1023",
     [](CDebugKit &kit, PrintfForm form)
     { Format(kit, form, "%s%s", std::string(1000, 'a').c_str(), std::string(4000, 'b').c_str()); },
     std::string(1000, 'a') + std::string(23, 'b')},
    {"CutInsideAConversion",
     [](CDebugKit &kit, PrintfForm form)
     { Format(kit, form, "%s%d", std::string(1022, 'a').c_str(), 42); },
     std::string(1022, 'a') + "4"},
    {"WidthBeyondTheBound", [](CDebugKit &kit, PrintfForm form) { Format(kit, form, "%1500d", 7); },
     std::string(1023, ' ')},
    {"ZeroCharacterEndsTheText",
     [](CDebugKit &kit, PrintfForm form) { Format(kit, form, "ab%cde", 0); }, "ab"},
    {"ZeroCharacterFirstGivesEmpty",
     [](CDebugKit &kit, PrintfForm form) { Format(kit, form, "%c", 0); }, ""},
    {"EmptyResult", [](CDebugKit &kit, PrintfForm form) { Format(kit, form, "%s", ""); }, ""},
    // A lone surrogate has no multibyte form (the tests run in the C locale),
    // so the conversion fails: the formatter stops and reports an error, and
    // what it wrote before stays the message, as when the buffer is zeroed
    // before formatting.
    {"FailedConversionKeepsTheTextBeforeIt",
     [](CDebugKit &kit, PrintfForm form)
     { Format(kit, form, "abc%lcdef", static_cast<std::wint_t>(0xD800)); },
     "abc"},
    {"UnencodableWideStringKeepsTheTextBeforeIt",
     [](CDebugKit &kit, PrintfForm form) { Format(kit, form, "abc%lsdef", L"x\xD800y"); }, "abc"},
    // A width that does not fit an int makes the formatter fail as well. The
    // format is made at run time, where the compiler does not reject it.
    {"WidthPastIntMaxKeepsTheTextBeforeIt",
     [](CDebugKit &kit, PrintfForm form)
     {
         const std::string format = "ab%" + std::to_string(2147483648LL) + "dcd";
         Format(kit, form, format.c_str(), 5);
     },
     "ab"},
    {"Conversions",
     [](CDebugKit &kit, PrintfForm form)
     { Format(kit, form, "%d %s %.2f %x %c %5u|%-3s| %%", -5, "str", 1.5, 255U, 'z', 42U, "l"); },
     "-5 str 1.50 ff z    42|l  | %"},
};

using Formatting = KitTestWithParam<std::tuple<FormatCase, PrintfForm, Path>>;

TEST_P(Formatting, DeliversTheFormattedTextToTheFormsDestination)
{
    const auto &[row, form, path] = GetParam();

    const ManagerCall delivery =
        DeliveryOf(path, [send = row.send, form = form](CDebugKit &kit) { send(kit, form); });

    EXPECT_EQ(delivery.text, row.text);
    EXPECT_EQ(delivery.call, form == PrintfForm::WithFileModule ? Call::AppTrace : Call::Trace);
    EXPECT_EQ(delivery.fileModule, form == PrintfForm::WithFileModule ? FileModule : "");
    EXPECT_EQ(delivery.level, PELM_LOG_INFO);
}

INSTANTIATE_TEST_SUITE_P(Kit, Formatting,
                         ::testing::Combine(::testing::ValuesIn(FormatCases),
                                            ::testing::Values(PrintfForm::WithoutFileModule,
                                                              PrintfForm::WithFileModule),
                                            ::testing::Values(Path::Direct, Path::Replayed)),
                         [](const auto &generated)
                         {
                             return std::string(std::get<0>(generated.param).name) + "_" +
                                    PrintfFormName(std::get<1>(generated.param)) + "_" +
                                    PathName(std::get<2>(generated.param));
                         });

// Messages given to the string form: not bounded by the kit, but passed to
// the manager as a null-terminated text.
struct MessageCase
{
    const char *name;
    std::string message;
    std::string text;
};

const MessageCase MessageCases[] = {
    {"ZeroCharacterEndsTheText", "ab\0cd"s, "ab"},
    {"ZeroCharacterFirstGivesEmpty", "\0cd"s, ""},
    {"LongerThanTheFormattingBoundWhole", std::string(5000, 'x'), std::string(5000, 'x')},
    {"FormatCharactersKept", "100% %d %s", "100% %d %s"},
    {"Empty", "", ""},
};

using StringForm = KitTestWithParam<std::tuple<MessageCase, Path>>;

TEST_P(StringForm, DeliversTheMessageUpToItsFirstZeroCharacter)
{
    const auto &[row, path] = GetParam();

    const ManagerCall delivery =
        DeliveryOf(path, [&message = row.message](CDebugKit &kit) { kit.RunLog(message, 2, ""s); });

    EXPECT_EQ(delivery.text, row.text);
    EXPECT_EQ(delivery.level, PELM_LOG_WARNING);
    EXPECT_EQ(delivery.call, Call::Trace);
}

INSTANTIATE_TEST_SUITE_P(Kit, StringForm,
                         ::testing::Combine(::testing::ValuesIn(MessageCases),
                                            ::testing::Values(Path::Direct, Path::Replayed)),
                         [](const auto &generated)
                         {
                             return std::string(std::get<0>(generated.param).name) + "_" +
                                    PathName(std::get<1>(generated.param));
                         });

} // namespace
} // namespace norv::testing
