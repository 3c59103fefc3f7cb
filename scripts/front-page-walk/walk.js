const { chromium } = require('playwright-core');
// Walks the web host's own page ("Call a method") in headless Chromium and
// saves a screenshot of each step in OUT: log on to the demo data file, save
// a customer, save an invoice with the customer's key typed into SaveOrder's
// Unique_ID box, and another with the box empty and unique_id in the extra
// form fields; book a credit against the first invoice, then change it with
// its number typed into SetCredit's Trans_id box; last, a box and an extra
// field that disagree (the page refuses to call). Prints each answer; check
// ORDERS afterwards (isql): both invoices carry the customer, the one credit
// is the changed one, the outstanding follows.
//   BASE=http://127.0.0.1:8080 PASSWORD=<the DemoPassword setting> OUT=<folder> node walk.js
// Needs playwright-core (npm) and Debian's chromium.
const base = process.env.BASE || 'http://127.0.0.1:8080';
const password = process.env.PASSWORD || 'demo', out = process.env.OUT || '.';
const customer = process.env.CUSTOMER || '240101000000000077';
const shot = async (page, n) => { await page.screenshot({ path: `${out}/${n}.png`, fullPage: true }); console.log('shot', n); };
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run'] });
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  await page.goto(base + '/');
  await page.fill('#logon input[name=DataFromPath]', 'demo');
  await page.fill('#logon input[name=Username]', 'admin');
  await page.fill('#logon input[name=MyPassword]', password);
  await page.click('#logonButton');
  await page.waitForSelector('#logonState.ok');
  // Calls method with the boxes, query text and extra lines given; returns the status line and the answer.
  const callMethod = async (method, boxes, query, extra) => {
    await page.selectOption('#method', method);
    for (const [name, value] of Object.entries(boxes)) await page.fill(`#fields input[name="${name}"]`, value);
    await page.fill('#query', query || '');
    await page.fill('#extra', (extra || []).join('\n'));
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.click('#callButton');
    await page.waitForFunction(() => /^(HTTP|.* is given twice)/.test(document.getElementById('status').textContent));
    const status = await page.textContent('#status'), answer = await page.textContent('#answer');
    console.log(method, JSON.stringify(boxes), '->', status, '|', answer.slice(0, 160));
    return { status, answer };
  };
  const invoice = ['thedoctype=Invoice', 'docnum=INV', 'docdate=03/14/2024', 'orderdate=03/14/2024', 'recdate=03/14/2024',
                   'docdata=Pen|Blue|50.00|2|100.00', 'subtotal=100.00', 'thetotal=100.00', 'due=100.00'];
  await callMethod('SaveCust', {}, '', [`unique_id=${customer}`, 'NAME=Ann', 'SURNAME=Lee']);
  await shot(page, '01-customer');
  const first = await callMethod('SaveOrder', { Unique_ID: customer }, '', invoice);
  await shot(page, '02-invoice-key-in-box');
  await callMethod('SaveOrder', { Unique_ID: '' }, '', [`unique_id=${customer}`].concat(invoice));
  await shot(page, '03-invoice-key-in-extra-lines');
  const key = first.answer.split('|')[0];
  const credit = ['trans_type=Credit', 'activedate=03/15/2024', 'paymethod=Cash'];
  await callMethod('SetCredit', { ounique_id: key, Trans_id: '' }, '', credit.concat(['amount=10.00']));
  await shot(page, '04-credit');
  await callMethod('SetCredit', { ounique_id: key, Trans_id: process.env.CREDIT || 'CRD00001' }, '', credit.concat(['amount=15.00']));
  await shot(page, '05-credit-changed');
  await callMethod('SaveOrder', { Unique_ID: customer }, '', ['unique_id=240101000000000099'].concat(invoice));
  await shot(page, '06-box-and-extra-disagree');
  console.log('invoice', key);
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
