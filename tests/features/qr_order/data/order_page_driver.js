// Drives the customer ordering page as a phone would, against a running ordering server.
//
//   node order_page_driver.js <base url> <scenario> [<query> [<expected restaurant name>]]
//
// The page is fetched from the server, its markup is built into a small document model and its
// script runs against it; every request goes to the real server. The model refuses markup
// (innerHTML and friends throw), so the page can only ever show what it is given as text.
// The full order prints "PLACED" and later "SERVE" and waits for a line on stdin before following the status.
// Exit code 0: every check passed; the failures are printed otherwise.
'use strict';

const vm = require('vm');
const readline = require('readline');

const [base, scenario, query = '', expectedName = ''] = process.argv.slice(2);
const failures = [];
function check(condition, message) {
  if (!condition) failures.push(message);
}
function finish() {
  if (failures.length > 0) {
    for (const failure of failures) console.log('FAIL ' + failure);
    process.exit(1);
  }
  console.log('OK');
  process.exit(0);
}

// --- a small document model ---

const createdTags = [];

class TextNode {
  constructor(data) { this.nodeType = 3; this.data = String(data); this.parentNode = null; }
  get textContent() { return this.data; }
}

class Element {
  constructor(tag) {
    this.nodeType = 1;
    this.tagName = tag.toUpperCase();
    this.childNodes = [];
    this.parentNode = null;
    this.listeners = {};
    this.className = '';
    this.id = '';
    this.hidden = false;
    this.disabled = false;
    this.checked = false;
    this.value = '';
    this.type = '';
    this.name = '';
    this.placeholder = '';
    this.attributes = {};
    this.dataset = {};
    this.style = { setProperty(name, value) { this[name] = value; } };
    this.offsetHeight = 48;
    const element = this;
    this.classList = {
      contains(name) { return element.className.split(/\s+/).includes(name); },
      add(name) { if (!this.contains(name)) element.className = (element.className + ' ' + name).trim(); },
      remove(name) { element.className = element.className.split(/\s+/).filter((c) => c && c !== name).join(' '); },
      toggle(name, on) {
        const wanted = on === undefined ? !this.contains(name) : Boolean(on);
        if (wanted) this.add(name); else this.remove(name);
        return wanted;
      }
    };
  }
  get children() { return this.childNodes.filter((n) => n.nodeType === 1); }
  get firstChild() { return this.childNodes[0] || null; }
  get textContent() { return this.childNodes.map((n) => n.textContent).join(''); }
  set textContent(value) {
    this.childNodes.forEach((n) => { n.parentNode = null; });
    this.childNodes = [];
    if (value !== '') this.appendChild(new TextNode(value));
  }
  get innerHTML() { throw new Error('innerHTML read on ' + this.tagName); }
  set innerHTML(_) { throw new Error('innerHTML written on ' + this.tagName); }
  get outerHTML() { throw new Error('outerHTML read on ' + this.tagName); }
  set outerHTML(_) { throw new Error('outerHTML written on ' + this.tagName); }
  insertAdjacentHTML() { throw new Error('insertAdjacentHTML on ' + this.tagName); }
  appendChild(node) {
    if (node.parentNode) node.parentNode.removeChild(node);
    node.parentNode = this;
    this.childNodes.push(node);
    return node;
  }
  removeChild(node) {
    const at = this.childNodes.indexOf(node);
    if (at < 0) throw new Error('not a child');
    this.childNodes.splice(at, 1);
    node.parentNode = null;
    return node;
  }
  setAttribute(name, value) {
    if (name === 'id') this.id = String(value);
    else if (name === 'class') this.className = String(value);
    else if (name === 'hidden') this.hidden = true;
    else if (name === 'disabled') this.disabled = true;
    else if (name === 'type' || name === 'name' || name === 'value' || name === 'placeholder') this[name] = String(value);
    else this.attributes[name] = String(value);
  }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  addEventListener(type, listener) { (this.listeners[type] = this.listeners[type] || []).push(listener); }
  dispatch(type, event) {
    for (let node = this; node; node = node.parentNode) {
      for (const listener of node.listeners[type] || []) listener(event);
    }
  }
  click() {
    if (this.disabled) return;
    this.dispatch('click', { target: this, preventDefault() {} });
  }
  descendants() {
    const all = [];
    const walk = (node) => { for (const child of node.children) { all.push(child); walk(child); } };
    walk(this);
    return all;
  }
  getElementsByTagName(tag) { return this.descendants().filter((e) => e.tagName === tag.toUpperCase()); }
  getBoundingClientRect() { return { top: 0, bottom: 0, left: 0, right: 0, height: 0, width: 0 }; }
  scrollIntoView() {}
  focus() {}
  // Visible: neither it nor an ancestor is hidden.
  get shown() {
    for (let node = this; node; node = node.parentNode) if (node.hidden) return false;
    return true;
  }
}

const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
function decode(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name) => {
    if (name[0] === '#') return String.fromCodePoint(name[1].toLowerCase() === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10));
    return entities[name] !== undefined ? entities[name] : whole;
  });
}

// The page's own fixed markup (the body up to its script): tags, attributes and text.
function build(markup, into) {
  const voids = new Set(['input', 'meta', 'br', 'img', 'hr', 'link']);
  const tokens = /<\/([a-zA-Z0-9]+)\s*>|<([a-zA-Z0-9]+)((?:\s+[a-zA-Z-]+(?:="[^"]*")?)*)\s*\/?>|([^<]+)/g;
  let current = into;
  let match;
  while ((match = tokens.exec(markup))) {
    if (match[1]) {
      current = current.parentNode;
    } else if (match[2]) {
      const element = new Element(match[2]);
      const attributes = /([a-zA-Z-]+)(?:="([^"]*)")?/g;
      let attribute;
      while ((attribute = attributes.exec(match[3]))) element.setAttribute(attribute[1], decode(attribute[2] || ''));
      current.appendChild(element);
      if (!voids.has(match[2].toLowerCase())) current = element;
    } else if (match[4].trim()) {
      current.appendChild(new TextNode(decode(match[4])));
    }
  }
}

// --- timers the test moves by hand ---

const intervals = [];
function fakeSetInterval(fn, ms) { intervals.push({ fn, ms, active: true }); return intervals.length; }
function fakeClearInterval(id) { if (intervals[id - 1]) intervals[id - 1].active = false; }
function tick(ms) { for (const timer of intervals.slice()) if (timer.active && timer.ms === ms) timer.fn(); }
function activeIntervals(ms) { return intervals.filter((t) => t.active && t.ms === ms).length; }

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what) {
  for (let i = 0; i < 500; i++) {
    if (condition()) return true;
    await pause(10);
  }
  failures.push('timed out waiting for ' + what);
  return false;
}

// --- the page ---

async function openPage(search) {
  const response = await fetch(base + '/order' + search);
  check(response.status === 200, '/order answered ' + response.status);
  check(response.headers.get('content-type') === 'text/html; charset=utf-8', 'page content type ' + response.headers.get('content-type'));
  const html = await response.text();
  check(!/\b(src|href)\s*=\s*["']?(https?:)?\/\//i.test(html), 'the page refers to an outside resource');
  check(!/@import|url\(\s*["']?(https?:)?\/\//i.test(html), 'the style sheet loads an outside resource');
  check(/<title>Order<\/title>/.test(html), 'the page title is not "Order"');

  const bodyStart = html.indexOf('<body>') + '<body>'.length;
  const scriptStart = html.indexOf('<script>');
  const scriptEnd = html.lastIndexOf('</script>');
  const script = html.slice(scriptStart + '<script>'.length, scriptEnd);

  const root = new Element('html');
  const body = root.appendChild(new Element('body'));
  build(html.slice(bodyStart, scriptStart), body);
  const alerts = [];
  const requests = [];
  const waits = [];
  const document = {
    documentElement: root,
    body,
    getElementById(id) { return root.descendants().find((e) => e.id === id) || null; },
    createElement(tag) { createdTags.push(tag.toUpperCase()); return new Element(tag); },
    createTextNode(text) { return new TextNode(text); },
    write() { throw new Error('document.write'); }
  };
  const sandbox = {
    document,
    location: { search },
    scrollY: 0,
    innerHeight: 800,
    listeners: {},
    addEventListener(type, listener) { (this.listeners[type] = this.listeners[type] || []).push(listener); },
    scrollTo() {},
    alert(message) { alerts.push(String(message)); },
    fetch(path, options) {
      requests.push({ path, options });
      if (scenario === 'noMenu') return Promise.reject(new TypeError('Failed to fetch'));
      // The first order reaches the server, but its answer is lost on the way back.
      if (scenario === 'lostAnswer' && path === '/api/orders' && requests.filter((r) => r.path === path).length === 1) {
        return fetch(base + path, options).then(() => { throw new TypeError('Failed to fetch'); });
      }
      return fetch(base + path, options);
    },
    setInterval: fakeSetInterval,
    clearInterval: fakeClearInterval,
    // The page's waits are noted and taken at once.
    setTimeout(fn, ms) { waits.push(ms); return setTimeout(fn, 0); },
    crypto: globalThis.crypto,
    URLSearchParams,
    console
  };
  sandbox.window = sandbox;
  vm.createContext(sandbox);
  vm.runInContext(script, sandbox, { filename: 'order_page.js' });
  const byId = (id) => document.getElementById(id);
  const findText = (text, within = root) => within.descendants().filter((e) => e.textContent === text && e.shown);
  const button = (text, within = root) => findText(text, within).find((e) => e.tagName === 'BUTTON');
  const rowOf = (name) => byId('menu').descendants().find((e) => e.className === 'row' && e.descendants().some((d) => d.className === 'name' && d.textContent === name));
  return { document, byId, findText, button, rowOf, alerts, requests, waits, sandbox };
}

async function readLine() {
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) { lines.close(); return line; }
  return '';
}

async function fullOrder() {
  const page = await openPage(query);
  const { byId, button, rowOf, findText } = page;
  check(byId('table-label').textContent === 'TABLE 7', 'table label ' + byId('table-label').textContent);
  check(byId('menu').children.filter((e) => e.className === 'placeholder').length === 6, 'six placeholder rows while the menu loads');
  await until(() => byId('menu').getElementsByTagName('section').length > 0, 'the menu');

  // Names from the menu are shown exactly as they are, as text.
  check(byId('restaurant').textContent === expectedName, 'heading ' + JSON.stringify(byId('restaurant').textContent));
  const hostile = '<img src=x onerror="alert(1)">Chai';
  check(rowOf(hostile) !== undefined, 'the product named with markup is listed by its own name');
  check(findText('<i>Specials</i>').length >= 1, 'the category named with markup is shown as text');
  check(!createdTags.some((t) => ['IMG', 'I', 'B', 'SCRIPT', 'IFRAME'].includes(t)), 'the page built elements named by the menu: ' + createdTags.join(','));
  // The rail and the sections follow the menu's own order.
  const served = await (await fetch(base + '/api/menu')).json();
  const tabs = byId('rail').children.map((t) => t.textContent);
  const expectedTabs = ['All'].concat(served.categories.map((c) => c.name));
  check(JSON.stringify(tabs) === JSON.stringify(expectedTabs), 'tabs ' + JSON.stringify(tabs));
  check(tabs.length === 4 && tabs.includes('<i>Specials</i>'), 'four tabs, one named with markup');
  const counts = byId('menu').descendants().filter((e) => e.className === 'count').map((e) => e.textContent);
  const expectedCounts = served.categories.map((c) => c.products.length + (c.products.length === 1 ? ' ITEM' : ' ITEMS'));
  check(JSON.stringify(counts) === JSON.stringify(expectedCounts), 'section counts ' + JSON.stringify(counts));
  check(counts.includes('2 ITEMS'), 'the two mains counted together');

  // The variant product shows its lowest price "onwards".
  const thali = rowOf('Thali');
  const thaliPrice = thali.descendants().find((e) => e.className === 'price');
  check(thaliPrice.textContent === '₹90onwards', 'thali price ' + thaliPrice.textContent);

  // Tea through its sheet twice: two lines, then a stepper on the first.
  button('Add', rowOf('Tea')).click();
  check(byId('product-title').textContent === 'Tea' && byId('product-overlay').shown, 'the sheet of tea');
  button('Add to Order').click();
  check(rowOf('Tea').descendants().some((e) => e.className === 'stepper'), 'tea shows a stepper once ordered');
  button('+', rowOf('Tea')).click();
  check(rowOf('Tea').descendants().find((e) => e.className === 'stepper').textContent === '−2+', 'tea stepper at 2');

  // Thali: the first variant is chosen; pick the second.
  button('Add', rowOf('Thali')).click();
  const radios = byId('product-choices').getElementsByTagName('input');
  check(radios.length === 2 && radios[0].checked && !radios[1].checked, 'the first variant starts chosen');
  check(findText('Choose One').length === 1, 'the variant group title');
  radios[0].checked = false;
  radios[1].checked = true;
  button('Add to Order').click();

  // Dosa with its add-on.
  button('Add', rowOf('Dosa')).click();
  const boxes = byId('product-choices').getElementsByTagName('input');
  check(boxes.length === 1 && !boxes[0].checked, 'the add-on starts unchecked');
  boxes[0].checked = true;
  button('Add to Order').click();
  check(button('1 Added', rowOf('Dosa')) !== undefined, 'dosa shows "1 Added"');

  // The bar: 4 units, 2×20 + 90 + (60+15) = 205.
  check(byId('order-bar').shown, 'the order bar shows');
  check(byId('bar-units').textContent === '4 ITEMS', 'bar units ' + byId('bar-units').textContent);
  check(byId('bar-total').textContent === '₹205', 'bar total ' + byId('bar-total').textContent);

  button('View Order').click();
  const lines = byId('order-lines').children.filter((e) => e.className === 'line').map((e) => e.children[0].textContent);
  check(JSON.stringify(lines) === JSON.stringify(['2 × Tea', '1 × ThaliHalf', '1 × DosaCheese']), 'order lines ' + JSON.stringify(lines));
  button('Place Order').click();
  check(byId('place-order').textContent === 'Sending…' && byId('place-order').disabled, 'the button while sending');
  await until(() => byId('confirmation').shown, 'the confirmation');
  check(byId('status-pill').textContent === 'Order Received', 'pill ' + byId('status-pill').textContent);
  check(!byId('order-bar').shown, 'the order is emptied');
  const sent = page.requests.find((r) => r.path === '/api/orders');
  const sentBody = JSON.parse(sent.options.body);
  check(sentBody.table === '7', 'the table is sent as text');
  check(sent.options.headers['Content-Type'] === 'application/json', 'the order is sent as JSON');
  check(activeIntervals(5000) === 1, 'status polling started');

  console.log('PLACED');
  await readLine(); // the counter starts preparing it

  tick(5000);
  await until(() => byId('status-pill').textContent === 'Preparing', 'the pill to read Preparing');
  console.log('SERVE');
  await readLine(); // the order is served
  tick(5000);
  await until(() => byId('status-pill').textContent === 'Served', 'the pill to read Served');
  check(activeIntervals(5000) === 0, 'polling stops once served');

  button('Order More Items').click();
  check(!byId('confirmation').shown && byId('place-order').textContent === 'Place Order', 'order more closes the confirmation');

  // Calling a waiter: notified, a countdown, and no second call meanwhile.
  button('Call Waiter').click();
  check(byId('waiter-button').textContent === 'Notifying…' && byId('waiter-button').disabled, 'waiter button while notifying');
  await until(() => byId('waiter-button').textContent === 'Notified ✓', 'the waiter to be notified');
  tick(1000);
  check(byId('waiter-button').textContent === 'Notified (59s)', 'countdown ' + byId('waiter-button').textContent);
  byId('waiter-button').click();
  for (let i = 0; i < 59; i++) tick(1000);
  check(byId('waiter-button').textContent === 'Call Waiter' && !byId('waiter-button').disabled, 'the waiter button is back after a minute');
  check(page.requests.filter((r) => r.path === '/api/waiter-call').length === 1, 'one waiter call sent');
  check(page.alerts.length === 0, 'alerts ' + JSON.stringify(page.alerts));
}

// A link without a table: nothing can be sent.
async function noTable() {
  const page = await openPage(query);
  const { byId, button, rowOf } = page;
  await until(() => byId('menu').getElementsByTagName('section').length > 0, 'the menu');
  check(byId('table-label').textContent === 'TABLE —', 'table label ' + byId('table-label').textContent);
  check(byId('waiter-button').disabled, 'Call Waiter is disabled without a table');
  button('Add', rowOf('Tea')).click();
  button('Add to Order').click();
  button('View Order').click();
  button('Place Order').click();
  await pause(50);
  check(page.requests.every((r) => r.path === '/api/menu'), 'only the menu was asked for');
}

// A refused order (the link's token is wrong): the lines stay and the customer is told.
async function refused() {
  const page = await openPage(query);
  const { byId, button, rowOf } = page;
  await until(() => byId('menu').getElementsByTagName('section').length > 0, 'the menu');
  button('Add', rowOf('Tea')).click();
  button('Add to Order').click();
  button('View Order').click();
  button('Place Order').click();
  await until(() => page.alerts.length > 0, 'the failure alert');
  check(page.alerts[0] === 'Could not send your order. Please check with staff.', 'alert ' + page.alerts[0]);
  check(byId('place-order').textContent === 'Place Order' && !byId('place-order').disabled, 'the button is back');
  check(byId('bar-units').textContent === '1 ITEM', 'the lines stay');
  check(!byId('confirmation').shown, 'no confirmation');
  button('Call Waiter').click();
  await until(() => page.alerts.length > 1, 'the waiter failure alert');
  check(page.alerts[1] === 'Could not reach staff. Please try again.', 'alert ' + page.alerts[1]);
  check(byId('waiter-button').textContent === 'Call Waiter' && !byId('waiter-button').disabled, 'the waiter button is back');
}

// The answer to an order is lost: the page sends the same request again and the server answers
// it as the first time. A second tap on "Place Order" is a request of its own.
async function lostAnswer() {
  const page = await openPage(query);
  const { byId, button, rowOf } = page;
  await until(() => byId('menu').getElementsByTagName('section').length > 0, 'the menu');
  const orders = () => page.requests.filter((r) => r.path === '/api/orders').map((r) => JSON.parse(r.options.body));
  const tapOrder = async (count) => {
    button('Add', rowOf('Tea')).click();
    button('Add to Order').click();
    button('View Order').click();
    button('Place Order').click();
    await until(() => byId('confirmation').shown, 'the confirmation');
    check(orders().length === count, count + ' orders sent, not ' + orders().length);
  };
  await tapOrder(2);
  const [first, retry] = orders();
  check(typeof first.requestId === 'string' && first.requestId.length >= 16, 'a request id ' + JSON.stringify(first.requestId));
  check(retry.requestId === first.requestId, 'the retry carries the same request id');
  check(JSON.stringify(retry.items) === JSON.stringify(first.items), 'the retry carries the same lines');
  check(JSON.stringify(page.waits) === JSON.stringify([1000]), 'waits before the retry ' + JSON.stringify(page.waits));
  check(page.alerts.length === 0, 'alerts ' + JSON.stringify(page.alerts));

  // The same dish ordered again: a new tap, a new request.
  button('Order More Items').click();
  await tapOrder(3);
  check(orders()[2].requestId !== first.requestId, 'a new tap makes a new request id');
  check(page.alerts.length === 0, 'alerts ' + JSON.stringify(page.alerts));
}

// The menu cannot be read.
async function noMenu() {
  const page = await openPage(query);
  await until(() => page.byId('menu').textContent === 'Could not load the menu. Please ask staff for help.', 'the menu failure text');
}

const scenarios = { fullOrder, noTable, refused, noMenu, lostAnswer };
if (!scenarios[scenario]) {
  console.log('FAIL unknown scenario ' + scenario);
  process.exit(2);
}
scenarios[scenario]().then(finish, (error) => {
  failures.push('error: ' + (error && error.stack ? error.stack : error));
  finish();
});
