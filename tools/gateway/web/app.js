// the till page
