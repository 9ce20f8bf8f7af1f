// The library's only export. One switch: codes that need an instance get a live one or
// FF_FAIL, everything else goes straight to its operation.
#include "framework.h"
#include "platform.h"

namespace {

// Hosts set integer arguments in the low 32 bits only; the high half may hold anything.
std::uint32_t indexArgument(FFWord param) {
    // For example, 0xFFFFFFFF00000002 gives index 2.
    return static_cast<std::uint32_t>(param);
}

template <class T>
T* pointerArgument(FFWord param) {
    // The pointer is passed on unchecked; callees such as setParameter and instantiate test it for
    // null themselves.
    return reinterpret_cast<T*>(param);
}

// Reached only after liveInstance has confirmed obj. Its cases must match the instance codes that
// dispatch sends here.
FFWord dispatchToInstance(std::uint32_t code, FFWord param, PlugObj& obj) {
    switch (code) {
        case FF_PROCESSFRAME:
            return processFrame(obj, pointerArgument<void>(param));
        case FF_GETPARAMETERDISPLAY:
            return getParameterDisplay(obj, indexArgument(param));
        case FF_SETPARAMETER:
            return setParameter(obj, pointerArgument<const SetParameterStruct>(param));
        case FF_GETPARAMETER:
            return getParameter(obj, indexArgument(param));
        case FF_PROCESSFRAMECOPY:
            return processFrameCopy(obj, pointerArgument<const ProcessFrameCopyStruct>(param));
        case FF_PROCESSMULTI:
            return processMulti(obj, pointerArgument<const MultiFrameStruct>(param));
        default:
            return FF_FAIL;
    }
}

// Codes that need no instance ignore the instance argument. Initialise and deinitialise have no
// work to do.
FFWord dispatch(std::uint32_t code, FFWord param, FFWord instance) {
    switch (code) {
        case FF_GETINFO:
            return getInfo();
        case FF_INITIALISE:
        case FF_DEINITIALISE:
            return FF_SUCCESS;
        case FF_GETNUMPARAMETERS:
            return static_cast<FFWord>(numParams());
        case FF_GETPARAMETERNAME:
            return getParameterName(indexArgument(param));
        case FF_GETPARAMETERDEFAULT:
            return getParameterDefault(indexArgument(param));
        case FF_GETPLUGINCAPS:
            return getPluginCaps(indexArgument(param));
        case FF_INSTANTIATE:
            return instantiate(pointerArgument<const VideoInfoStruct>(param));
        case FF_DEINSTANTIATE:
            // Takes the raw handle because deInstantiate performs its own liveness check as it
            // unlinks.
            return deInstantiate(instance);
        case FF_GETEXTENDEDINFO:
            return getExtendedInfo();
        case FF_GETPARAMETERTYPE:
            // Every parameter index is reported as the standard type.
            return FF_TYPE_STANDARD;
        case FF_PROCESSFRAME:
        case FF_GETPARAMETERDISPLAY:
        case FF_SETPARAMETER:
        case FF_GETPARAMETER:
        case FF_PROCESSFRAMECOPY:
        case FF_PROCESSMULTI: {
            // An unknown or freed handle yields FF_FAIL here, so the handlers never see it.
            PlugObj* obj = liveInstance(instance);
            return obj != nullptr ? dispatchToInstance(code, param, *obj) : FF_FAIL;
        }
        default:
            return FF_FAIL;
    }
}

}  // namespace

FF_EXPORT FFWord FF_CALL plugMain(std::uint32_t functionCode, FFWord param,
                                  FFWord instance) noexcept {
    // Without the catch, an exception reaching this noexcept function would terminate the host;
    // instead any exception becomes FF_FAIL.
    try {
        return dispatch(functionCode, param, instance);
    } catch (...) {
        return FF_FAIL;
    }
}
