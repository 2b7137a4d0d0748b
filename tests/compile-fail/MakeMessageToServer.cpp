// Uses of MakeMessageToServer that must not compile; CMakeLists.txt picks one case per test and
// expects the refusal's own text. Without a case the file compiles, which keeps it honest.
#include "shared/wire/MessageToServer.h"

#include <string>
#include <vector>

void Use()
{
    [[maybe_unused]] int number = 0;
#if defined(CASE_odd_count)
    MakeMessageToServer("command", "ping", "response");
#elif defined(CASE_void_pointer)
    MakeMessageToServer("key", static_cast<void *>(&number));
#elif defined(CASE_int_pointer)
    MakeMessageToServer("key", &number);
#elif defined(CASE_null_pointer)
    MakeMessageToServer("key", nullptr);
#elif defined(CASE_object)
    MakeMessageToServer("key", std::vector<int>{1});
#elif defined(CASE_wide_char)
    MakeMessageToServer("key", L'x');
#elif defined(CASE_wide_char_pointer)
    MakeMessageToServer("key", L"x");
#elif defined(CASE_wide_string)
    MakeMessageToServer("key", std::wstring(L"x"));
#elif defined(CASE_utf8_string)
    MakeMessageToServer("key", u8"x");
#elif defined(CASE_unsigned_64_bit)
    MakeMessageToServer("key", std::uint64_t{1});
#else
    MakeMessageToServer("command", "ping", "response", '1', "n", number, "b", true, "d", 0.5, "s",
                        std::string("x"), "v", std::string_view("y"), "l", std::int64_t{1}, "u",
                        1u);
#endif
}
