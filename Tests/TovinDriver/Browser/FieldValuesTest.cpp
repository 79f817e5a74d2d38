#include "Browser/FieldValues.h"

#include <gtest/gtest.h>

namespace tovin::driver {
namespace {

TEST(FieldValuesTest, ReadsWhatAPersonWritesIntoTheValueTheFieldHolds) {
    struct Case {
        const char* type;
        const char* text;
        const char* locale;
        const char* value;
    };
    for (const Case& c : {
             Case{"date", "15 January 2027", "", "2027-01-15"},
             Case{"date", "15/01/2027", "", "2027-01-15"},
             Case{"date", "2027-01-15", "", "2027-01-15"},
             Case{"date", "Friday, January 15th, 2027", "", "2027-01-15"},
             Case{"date", "15 Jan. 2027", "", "2027-01-15"},
             // Both could be a month: the page's language decides.
             Case{"date", "03/04/2027", "en-GB", "2027-04-03"},
             Case{"date", "03/04/2027", "en-US", "2027-03-04"},
             Case{"date", "3.4.2027", "de", "2027-04-03"},
             Case{"date", "15 janvier 2027", "fr", "2027-01-15"},
             Case{"date", "29 February 2028", "", "2028-02-29"},
             Case{"time", "14:30", "", "14:30"},
             Case{"time", "2:30 pm", "", "14:30"},
             Case{"time", "12 a.m.", "", "00:00"},
             Case{"time", "9.05", "", "09:05"},
             Case{"datetime-local", "15 January 2027 at 14:30", "", "2027-01-15T14:30"},
             Case{"datetime-local", "2027-01-15T09:00", "", "2027-01-15T09:00"},
             Case{"datetime-local", "15/01/2027, 2:30 pm", "", "2027-01-15T14:30"},
             Case{"month", "January 2027", "", "2027-01"},
             Case{"month", "2027-01", "", "2027-01"},
             Case{"week", "week 3 2027", "", "2027-W03"},
             Case{"week", "2027-W3", "", "2027-W03"},
             Case{"number", "2", "", "2"},
             Case{"number", "-1,234.50", "", "-1234.50"},
             Case{"number", "1,5", "de-DE", "1.5"},
             Case{"number", "1 234,5", "fr", "1234.5"},
             Case{"range", "+40", "", "40"},
             Case{"color", "#F80", "", "#ff8800"},
             Case{"color", "rgb(255, 136, 0)", "", "#ff8800"},
         }) {
        const FieldValues::Reading reading = FieldValues::read(c.type, c.text, c.locale, "Field");
        EXPECT_EQ(reading.value, std::optional<std::string>(c.value))
            << c.type << " " << c.text << ": " << reading.problem;
    }
}

TEST(FieldValuesTest, ATextThatCouldMeanTwoValuesOrNoneIsRefusedWithWhatToWrite) {
    struct Case {
        const char* type;
        const char* text;
        const char* problem;
    };
    for (const Case& c : {
             Case{"date", "03/04/2027",
                  "\"03/04/2027\" could be 3 April or 4 March 2027: write the month as a word, as "
                  "in \"3 April 2027\"."},
             Case{"date", "15/01/27",
                  "\"15/01/27\" has a two-digit year: write the year in full, as in \"15 January "
                  "2027\"."},
             Case{"date", "31 February 2027", "\"31 February 2027\" is not a day of the calendar."},
             Case{"date", "next Friday",
                  "\"next Friday\" is not a date the field \"Start date\" can take: write it as "
                  "\"15 January 2027\" or \"2027-01-15\"."},
             Case{"time", "25:00",
                  "\"25:00\" is not a time the field \"Start date\" can take: write it as "
                  "\"14:30\" or \"2:30 pm\"."},
             Case{"number", "1,5",
                  "\"1,5\" could be read two ways: write the number with a dot before its "
                  "decimals and no other marks, as in \"1234.5\"."},
             Case{"number", "two",
                  "\"two\" is not a number the field \"Start date\" can take: write it as "
                  "\"1234.5\"."},
         }) {
        const FieldValues::Reading reading = FieldValues::read(c.type, c.text, "", "Start date");
        EXPECT_EQ(reading.value, std::nullopt) << c.text;
        EXPECT_EQ(reading.problem, c.problem);
    }
    // A page that writes its year first gives no order for the day and the month.
    EXPECT_EQ(FieldValues::read("date", "03/04/2027", "ja", "").value, std::nullopt);
    EXPECT_TRUE(FieldValues::takesWhole("date"));
    EXPECT_FALSE(FieldValues::takesWhole("text"));
}

}  // namespace
}  // namespace tovin::driver
