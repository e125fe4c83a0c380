#include "data/SaveFailure.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <new>

std::string SaveFailureText(const std::string& fileName, const std::string& reason) {
    return "Не удалось сохранить файл " + fileName + " (" + reason + ")";
}

std::string SystemErrorReason(const std::error_code& error) {
    if (error == platform::ReplaceRefusal::HardLinked) {
        return "у файла есть другие жёсткие ссылки, и он оставлен как был";
    }
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return "системная ошибка: " + error.message();
    }
    switch (error.value()) {
    case ENOENT:
        return "нет такого файла или папки";
    case ENOTDIR:
        return "в пути вместо папки стоит файл";
    case EISDIR:
        return "на этом месте стоит папка";
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case EROFS:
        return "диск доступен только для чтения";
    case ENOSPC:
        return "на диске нет места";
    case EDQUOT:
        return "превышена дисковая квота";
    case EFBIG:
        return "файл слишком велик";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case ELOOP:
        return "слишком много символических ссылок в пути";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case ENOMEM:
        return "не хватает памяти";
    case EBUSY:
    case ETXTBSY:
        return "файл занят";
    case EIO:
        return "ошибка ввода-вывода";
    default:
        return "системная ошибка " + std::to_string(error.value());
    }
}

std::string SaveFailureReason(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return SystemErrorReason(system->code());
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        return "не хватает памяти";
    }
    return error.what();
}
