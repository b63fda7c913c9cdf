// The system's fixed Russian texts: operator messages, receipt lines and log
// lines, held as Windows-1251 bytes. Add new texts here, never inline.
#pragma once

#include "ri/Cp1251.h"

namespace ri::Texts {

// Response codes and receipts
inline constexpr auto NoResponseCode = cp1251("Нет кода ответа");
inline constexpr auto ErrorTitle = cp1251("ОШИБКА");
inline constexpr auto ErrorCodeLine = cp1251("Код ошибки:%03i (%03i)");
inline constexpr auto ResponseCodeLine = cp1251("Код ответа:%03i (%03i)");

// Operation run
inline constexpr auto OperationNotSupported = cp1251("Операция не поддерживается");
inline constexpr auto TransactionInProgress = cp1251("ПРОВЕДЕНИЕ ТРАНЗАКЦИИ.");
inline constexpr auto WorkStarted = cp1251("НАЧАЛО РАБОТЫ.");
inline constexpr auto WrongPort = cp1251("ОШИБКА! Неверно указан порт: ");
inline constexpr auto PinPadSilent = cp1251("Пин-пад не отвечает");
inline constexpr auto PinPadSilentLog = cp1251("PPAD: Start: Пин-пад не отвечает");
inline constexpr auto NoAnswerFromPinPad = cp1251("ОШИБКА! Нет ответа от пин-пада");

// Connection set-up
inline constexpr auto SerialOpenError = cp1251("ОШИБКА! Невозможно открыть последовательный порт!");
// "СОМ" here is written with Cyrillic letters, as the operator has always seen it.
inline constexpr auto SerialOpenWarning = cp1251("Невозможно открыть СОМ порт");
inline constexpr auto ServiceConnectFail = cp1251("Невозможно соединиться с VeltaIPService");
inline constexpr auto ServiceConnectError = cp1251("ОШИБКА! Невозможно соединиться с VeltaIPService!");
inline constexpr auto ServiceRefusedLen = cp1251("Невозможно соединиться с VeltaIPService (len)");
inline constexpr auto ServiceRefusedByte = cp1251("Невозможно соединиться с VeltaIPService (byte)");

// Device channels
inline constexpr auto DeviceSendingRequest = cp1251("посылка запроса");
inline constexpr auto DeviceRequestSent = cp1251("запрос отправлен");
inline constexpr auto DeviceAwaitingAnswer = cp1251("ожидание ответа");
inline constexpr auto DeviceAnswerReceived = cp1251("ответ получен");

// Terminal dialog requests, receipts and the operation summary
inline constexpr auto YesNoTitle = cp1251("ДА/НЕТ?");
inline constexpr auto OperationLabel = cp1251("ОПЕРАЦИЯ: ");
inline constexpr auto AmountLabel = cp1251("СУММА: ");
inline constexpr auto CardNumberLabel = cp1251("№ КАРТЫ: ");
inline constexpr auto ExpiryLabel = cp1251("СРОК ГОДНОСТИ: ");
inline constexpr auto CancelOperationLabel = cp1251("ОТМЕНА ОПЕРАЦИИ: ");
inline constexpr auto CancelCardLabel = cp1251("КАРТА: ");
// The cancellation detail has always carried a space before this colon.
inline constexpr auto CancelExpiryLabel = cp1251("СРОК ГОДНОСТИ : ");
inline constexpr auto CancelOperationQuestion = cp1251("ОТМЕНИТЬ ОПЕРАЦИЮ?");

// Last-operation guard
inline constexpr auto UnfinishedOperation = cp1251("Предыдущая транзакция не была завершена!");
inline constexpr auto CancelItQuestion = cp1251("Выполнить отмену операции?");

// Dialog request/response exchange and display emulation
inline constexpr auto DialogRequestTitle = cp1251("Введите данные:");
inline constexpr auto DisplayProcessing = cp1251("ОБРАБОТКА...");

// Basket of goods: what a decline status of an item means
inline constexpr auto BasketDeclinedNoLimits = cp1251("Нет ограничений по товару, но операция отклонена");
inline constexpr auto BasketNotInCatalogue = cp1251("Товар отсутствует в справочнике");
inline constexpr auto BasketInsufficientFunds = cp1251("Недостаточно средств на счете");
inline constexpr auto BasketBannedForCard = cp1251("Товар запрещен для данной карты");
inline constexpr auto BasketBannedForTerminal = cp1251("Товар запрещен для данного терминала");
inline constexpr auto BasketLimitExceeded = cp1251("Превышен лимит покупки товара");

// The Linux console client
// Misspelt ("Опреация"): the console client has always shown it so.
inline constexpr auto ConsoleOperationNotSupported = cp1251("Опреация не поддерживается");
inline constexpr auto ConsoleTransactionInProgress = cp1251("Проведение транзакции.");
inline constexpr auto ConsoleUnfinishedCancelQuestion = cp1251("Предыдущая транзакция не была завершена! Отменить?");
inline constexpr auto ConsolePinPadSilentLog = cp1251("PPAD::Start:Пин-пад не отвечает");
inline constexpr auto ConsoleCardBalance = cp1251("37|Баланс карты: %s\nВалюта: %s");

}  // namespace ri::Texts
