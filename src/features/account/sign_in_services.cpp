#include "features/account/sign_in_services.h"

namespace {

SignInServices *registeredServices = nullptr;

} // namespace

SignInServices &SignInServices::instance()
{
    static SignInServices standIn;
    return registeredServices ? *registeredServices : standIn;
}

void SignInServices::setInstance(SignInServices *services)
{
    registeredServices = services;
}
