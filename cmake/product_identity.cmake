# The names every package of the program shows, taken from the configuration: the product name,
# the identifier and the publisher, which is the identifier's second label
# ("tech.dovrent.orvane" -> "dovrent"); mail goes to the identifier's domain ("dovrent.tech").
string(JSON orvane_product_name GET "${orvane_config_json}" productName)
string(JSON orvane_identifier GET "${orvane_config_json}" identifier)
string(REPLACE "." ";" orvane_identifier_labels "${orvane_identifier}")
list(GET orvane_identifier_labels 0 orvane_top_level_domain)
list(GET orvane_identifier_labels 1 orvane_publisher)
set(orvane_publisher_mail "${orvane_product_name}@${orvane_publisher}.${orvane_top_level_domain}")
string(TOLOWER "${orvane_publisher_mail}" orvane_publisher_mail)
