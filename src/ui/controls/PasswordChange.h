#pragma once
// A requested change of user name and password, as the password page hands
// it to the search window. The texts are in the order they go on the wire.

#include <string>

struct PasswordChange {
    int flag = 0; // the search window acts only on 1
    std::string oldName;
    std::string oldPassword;
    std::string newName;
    std::string newPassword;
};
