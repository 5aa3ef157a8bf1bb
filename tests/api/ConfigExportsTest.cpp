#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/CFG.h"

extern "C" {
int IRC1();
int IRC2();
wchar_t* IRC3();
wchar_t* IRC4();
char* IRC5();
int IRC6();
int IRC7();
int IRC8();
int IRC9();
int IRC10();
int IRC11();
int IRC12();
int IRC13();
int IRC14();
int IRC15();
int IRC16();
wchar_t* IRC17();
int IRC20();
int IRC21();
int IRC22();
int IRC23();
int IRC24();
int IRC47();
void IRC48(int);
void IRC49(int);
int IRC51(const wchar_t*);
int IRC52(const wchar_t*);
int IRC53(const char*);
void IRC54(int);
void IRC57(int);
int IRC65(const wchar_t*);
void IRC92(int);
}

namespace {

class ConfigExportsTest : public ::testing::Test {
  protected:
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }
};

TEST_F(ConfigExportsTest, GettersReturnTheDefaults) {
    struct Row {
        const char* name;
        int (*getter)();
        int expected;
    };
    const Row rows[] = {
        {"IRC1", IRC1, 0},          {"IRC2", IRC2, 1},     {"IRC6", IRC6, 115200},
        {"IRC7", IRC7, 500},        {"IRC8", IRC8, 5000},  {"IRC9", IRC9, 500},
        {"IRC10", IRC10, 500},      {"IRC11", IRC11, 500}, {"IRC12", IRC12, 10},
        {"IRC13", IRC13, 1000},     {"IRC14", IRC14, 20},  {"IRC15", IRC15, 12},
        {"IRC16", IRC16, 5},        {"IRC20", IRC20, 1},   {"IRC21", IRC21, 20},
        {"IRC22", IRC22, 30},       {"IRC23", IRC23, 99},  {"IRC24", IRC24, 2},
        {"IRC47", IRC47, 99999999},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.getter(), row.expected) << row.name;
    }
    EXPECT_STREQ(IRC3(), L"");
    EXPECT_STREQ(IRC5(), "");
}

TEST_F(ConfigExportsTest, IntegerSettersStoreAsGiven) {
    IRC48(7);
    IRC54(-1);
    IRC57(0);
    IRC92(5);
    IRC49(1);
    EXPECT_EQ(IRC1(), 7);
    EXPECT_EQ(IRC6(), -1);
    EXPECT_EQ(IRC9(), 0);
    EXPECT_EQ(IRC47(), 5);
    EXPECT_EQ(CFG::IS_SIMULATION, 1);
    EXPECT_EQ(IRC22(), 30);
    EXPECT_EQ(IRC20(), 1);
    EXPECT_EQ(IRC21(), 20);
}

TEST_F(ConfigExportsTest, TextSettersKeepWhatFitsAndRefuseNull) {
    wchar_t* password = IRC3();
    EXPECT_EQ(IRC51(L"12345"), 1);
    EXPECT_STREQ(IRC3(), L"1234");
    EXPECT_EQ(IRC3(), password) << "the getter must keep handing out the same array";
    EXPECT_EQ(IRC51(nullptr), 0);
    EXPECT_STREQ(password, L"1234");
    EXPECT_EQ(IRC51(L"9"), 1);
    EXPECT_STREQ(password, L"9");

    const std::wstring longFolder(300, L'd');
    EXPECT_EQ(IRC65(longFolder.c_str()), 1);
    EXPECT_EQ(std::wstring(IRC17()), longFolder.substr(0, 259));

    const std::wstring longName(400, L'n');
    EXPECT_EQ(IRC52(longName.c_str()), 1);
    EXPECT_EQ(std::wstring(IRC4()).size(), 247u);
}

TEST_F(ConfigExportsTest, APortNameThatDoesNotFitIsRefusedNotCut) {
    EXPECT_EQ(IRC53("ttyUSB0"), 1);
    const std::string fits(sizeof CFG::SERIAL_PORT - 1, 'p');
    EXPECT_EQ(IRC53(fits.c_str()), 1);
    EXPECT_EQ(std::string(IRC5()), fits);

    const std::string tooLong(sizeof CFG::SERIAL_PORT, 'q');
    EXPECT_EQ(IRC53(tooLong.c_str()), 0);
    EXPECT_EQ(std::string(IRC5()), fits) << "a refused name must leave the old one";
    EXPECT_EQ(IRC53(nullptr), 0);
}

}  // namespace
