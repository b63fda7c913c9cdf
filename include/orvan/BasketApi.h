/* The basket of goods as seen from the cash-register program.
 *
 * For cards with limits per product the terminal asks, during an operation,
 * for the goods of the current sale and reports back its decision for each
 * item. The basket lives in the caller's parameters of the API object (its
 * Set and Get), all values as text:
 *
 *   "GetBasketOfGoods"   the address of the basket callback below, as decimal
 *                        text (a 64-bit number);
 *   "BASKET/ITEMS"       number of items, numbered from 0;
 *   "BASKET/CURRENCY", "BASKET/TOTAL", "BASKET/SALE"
 *                        the basket header; each must be present;
 *   "BASKET/ITEM_<n>/<key>" one value of item n, with the keys
 *       VERSION, PRODUCT_NAME, COMMODITY_CODE, DISPENSER_NUMBER, MEASURE,
 *       EXPONENTA, QUANTITY, PRICE, AMOUNT      set by the caller;
 *       COMMODITY_CODE, DECLINED_STATUS, LIMITER_AMOUNT_LEFT
 *                                               replaced by the terminal
 *                                               (items of version 2 only);
 *       RC_DESCRIPTION                          the text of the decline
 *                                               status, empty when none.
 *
 * Plain C, usable from C and C++.
 */
#ifndef ORVAN_BASKET_API_H
#define ORVAN_BASKET_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the parameter that carries the callback's address. */
#define BASKET_CALLBACK_PARAMETER "GetBasketOfGoods"

/* Called on the operation's thread each time the terminal asks for the basket
 * header; it may fill the basket parameters through the API object right
 * then. Returns 0 on success, any other value is a failure code. */
typedef int (*GetBasketOfGoodsCB)(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVAN_BASKET_API_H */
