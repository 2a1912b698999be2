// The destination table is the one place that knows each destination form,
// and the syslog client's transport rows each target form: the settings read
// every form through them, and their help lists what they hold.
#include "session/DestinationTable.h"
#include "config/OptionSettings.h"
#include "destinations/syslog/SyslogTarget.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmbaseutil
{
namespace
{

// Finds the setting by its key, so the tests below use the row that the settings themselves hold.
// A plain EXPECT is used because ASSERT macros do not compile in a function that returns a value.
const OptionSetting &DestinationSetting()
{
    const OptionSetting *setting = SettingOfFileKey("destination");
    EXPECT_NE(setting, nullptr);
    return *setting;
}

TEST(DestinationTableTest, TheSettingsHelpListsEveryForm)
{
    EXPECT_EQ(DestinationFormsList(),
              "stderr, stdout, discard, file:<path>, syslog, syslog:<target> or journal");
    const std::string expected(DestinationSetting().expected);
    // rfind() with position 0 tries the start alone, so a result of 0 means "begins with"; the
    // help may go on after the list.
    EXPECT_EQ(expected.rfind(DestinationFormsList(), 0), 0U) << expected;
}

TEST(DestinationTableTest, TheSettingReadsEveryFormToItsDestination)
{
    // Walks the table itself, so a form added there is tried here too; one that takes an argument
    // needs a fitting sample below.
    for (const DestinationForm &form : AllDestinationForms())
    {
        std::string value(form.spelling);
        // The argument is appended with nothing in between, so the spelling has to bring its own
        // separator.
        if (form.applyArgument != nullptr)
        {
            value += form.destination == TraceDestination::File ? "/var/log/billing.log"
                                                                : "udp:127.0.0.1:514";
        }
        DebugMgrOptions options;
        // Starts from a destination other than the expected one; otherwise a setting that changed
        // nothing would pass.
        options.destination = form.destination == TraceDestination::Discard
                                  ? TraceDestination::StandardError
                                  : TraceDestination::Discard;
        ASSERT_TRUE(ApplySetting(DestinationSetting(), value, options)) << value;
        EXPECT_EQ(options.destination, form.destination) << value;
    }
}

TEST(DestinationTableTest, AFormWithoutItsArgumentIsRefused)
{
    for (const DestinationForm &form : AllDestinationForms())
    {
        if (form.applyArgument != nullptr)
        {
            DebugMgrOptions options;
            EXPECT_FALSE(ApplySetting(DestinationSetting(), form.spelling, options))
                << form.spelling;
            // A refused value must leave the options as they were, here at the default
            // destination.
            EXPECT_EQ(options.destination, TraceDestination::StandardError) << form.spelling;
        }
    }
}

TEST(DestinationTableTest, TheSyslogTargetFormsAreTheTransportsRows)
{
    std::string shown;
    const SyslogTransportForms forms = AllSyslogTransportForms();
    for (const SyslogTransportForm *form = forms.begin(); form != forms.end(); ++form)
    {
        // Picks what goes before each form: nothing before the first, " or " before the last, a
        // comma between the others. Three forms A, B and C give "A, B or C". The first is tested
        // before the last, so a single form gets no separator.
        shown.append(form == forms.begin()     ? ""
                     : form + 1 == forms.end() ? " or "
                                               : ", ")
            .append(form->shown);
    }
    EXPECT_EQ(shown, kSyslogTargetForms);
}

} // namespace
} // namespace pelmbaseutil
