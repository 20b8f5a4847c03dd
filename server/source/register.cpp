#include "source/register.h"

#include <memory>

#include "service/system/init_registry.h"
#include "source/example/file_upload_download.h"
#include "source/system/api.h"
#include "source/system/authorities_menus.h"
#include "source/system/authority.h"
#include "source/system/casbin.h"
#include "source/system/dictionary.h"
#include "source/system/dictionary_detail.h"
#include "source/system/menu.h"
#include "source/system/user.h"

namespace source {

namespace {

template <class T>
void Register() {
    service::system::RegisterInit(T::kOrder, std::make_shared<T>());
}

}  // namespace

void RegisterSeedInitializers() {
    // Equal order numbers run in the order registered here: roles and dictionaries before the sets that read
    // them from the context.
    Register<system::InitApi>();
    Register<system::InitCasbin>();
    Register<system::InitAuthority>();
    Register<system::InitDictionary>();
    Register<system::InitDictionaryDetail>();
    Register<system::InitMenu>();
    Register<system::InitUser>();
    Register<system::InitMenuAuthority>();
    Register<example::InitExaFile>();
}

}  // namespace source
